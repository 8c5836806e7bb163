// Replacing a file's content: the old file stays whole on every failure, permissions and links are
// kept, and a temporary file left by a killed save does not survive the next one.

#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "support/TestHome.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>

using ktr::replaceFile;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestFileReplace : public QObject {
    Q_OBJECT
private slots:
    void replacesContent_data();
    void replacesContent();
    void keepsPermissions();
    void removesALeftTemporaryFile();
    void followsASymbolicLink();
    void failureKeepsTheOldFileAndSaysWhy();
};

void TestFileReplace::replacesContent_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("new file") << QByteArray() << QByteArray("abc\r\n");
    QTest::newRow("longer") << QByteArray("ab") << QByteArray("abcdef");
    QTest::newRow("shorter") << QByteArray("abcdef") << QByteArray("xy");
    QTest::newRow("emptied") << QByteArray("abcdef") << QByteArray();
    QTest::newRow("binary") << QByteArray("x") << QByteArray("\x00\xff\r\n", 4);
}

void TestFileReplace::replacesContent() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    TestHome home;
    const QString path = home.file("f.bin");
    if (!before.isEmpty())
        writeRaw(path, before);
    replaceFile(path, after);
    QCOMPARE(readAll(path), after);
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
}

void TestFileReplace::keepsPermissions() {
    TestHome home;
    const QString path = home.file("f.cfg");
    writeRaw(path, "old");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    replaceFile(path, "new");
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
}

void TestFileReplace::removesALeftTemporaryFile() {
    TestHome home;
    const QString path = home.file("f.cfg");
    writeRaw(path, "old");
    writeRaw(ktr::replaceFileTempPath(path), "half of a killed sa");
    replaceFile(path, "new");
    QCOMPARE(readAll(path), QByteArray("new"));
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
}

void TestFileReplace::followsASymbolicLink() {
    TestHome home;
    const QString target = home.file("real.cfg");
    const QString link = home.file("link.cfg");
    writeRaw(target, "old");
    QVERIFY(QFile::link(target, link));
    replaceFile(link, "new");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("new"));
}

void TestFileReplace::failureKeepsTheOldFileAndSaysWhy() {
    TestHome home;
    // A folder where the file should be: the rename cannot replace it.
    const QString path = home.file("taken");
    QVERIFY(QDir(home.path()).mkpath("taken/inner"));
    try {
        replaceFile(path, "new");
        QFAIL("no error");
    } catch (const ktr::KtrError& e) {
        QVERIFY2(e.message().startsWith("Cannot write file '" + path + "': "),
                 qPrintable(e.message()));
    }
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
    // A folder that does not exist.
    QVERIFY_THROWS_EXCEPTION(ktr::KtrError, replaceFile(home.file("no/such/f.cfg"), "x"));
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
