// The look of the program's file dialogs: icons and type names come from the entries' names,
// never from reading the files (a read of some files, /proc/kmsg among them, never returns).
#include "support/TestHome.h"
#include "tool/FileDialogLook.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>

using namespace ktr;

class TestFileDialogLook : public QObject {
    Q_OBJECT
private slots:
    void typeComesFromTheNameAlone_data();
    void typeComesFromTheNameAlone();
    void everyPreparedDialogUsesIt();
};

void TestFileDialogLook::typeComesFromTheNameAlone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Content that would name a picture is not looked at.
    QTest::newRow("no suffix, picture inside") << "notes" << png << "File";
    QTest::newRow("unknown suffix, picture inside") << "unit.rpt" << png << "RPT File";
    QTest::newRow("known suffix, text inside") << "logo.png" << QByteArray("text") << "PNG image";
    QTest::newRow("folder") << "reports" << QByteArray() << "Folder";
}

void TestFileDialogLook::typeComesFromTheNameAlone() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    TestHome home;
    const QString path = home.file(name);
    if (type == QLatin1String("Folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const NameOnlyIconProvider provider;
    const QFileInfo info(path);
    QCOMPARE(provider.type(info), type);
    QVERIFY(!provider.icon(info).isNull());
}

void TestFileDialogLook::everyPreparedDialogUsesIt() {
    QFileDialog first;
    QFileDialog second;
    prepareFileDialog(first);
    prepareFileDialog(second);
    QVERIFY(dynamic_cast<const NameOnlyIconProvider*>(first.iconProvider()));
    QCOMPARE(first.iconProvider(), second.iconProvider());
}

QTEST_MAIN(TestFileDialogLook)
#include "tst_filedialoglook.moc"
