// The look of the program's file dialogs: icons and type names come from the entries' names,
// never from reading the files (a read of some files, /proc/kmsg among them, never returns); the
// details fit their texts.
#include "support/TestHome.h"
#include "tool/FileDialogLook.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QTreeView>

using namespace ktr;

class TestFileDialogLook : public QObject {
    Q_OBJECT
private slots:
    void typeComesFromTheNameAlone_data();
    void typeComesFromTheNameAlone();
    void everyPreparedDialogUsesIt();
    void detailsFitTheirTexts();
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

// The list of details of the toolkit's own dialog: size, type and date as wide as their texts
// (the date was cut to "15 Dec…:28:48" at the dialog's first size).
void TestFileDialogLook::detailsFitTheirTexts() {
    TestHome home;
    for (const char* name : {"a report with a long name.rpt", "line.tst"}) {
        QFile file(home.file(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QFileDialog dialog(nullptr, QStringLiteral("Open"), home.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    prepareFileDialog(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(details);
    QAbstractItemModel* model = details->model();
    const QModelIndex folder = details->rootIndex();
    QTRY_VERIFY(model->rowCount(folder) >= 2);
    QTest::qWait(50); // the columns follow the rows on the next layout
    const QFontMetrics metrics(details->font());
    for (int row = 0; row < model->rowCount(folder); ++row) {
        for (int column = 1; column < model->columnCount(folder); ++column) {
            const QString text = model->index(row, column, folder).data().toString();
            QVERIFY2(details->columnWidth(column) >= metrics.horizontalAdvance(text),
                     qPrintable(QStringLiteral("column %1: \"%2\" (%3 px) in %4 px")
                                    .arg(column)
                                    .arg(text)
                                    .arg(metrics.horizontalAdvance(text))
                                    .arg(details->columnWidth(column))));
        }
    }
}

QTEST_MAIN(TestFileDialogLook)
#include "tst_filedialoglook.moc"
