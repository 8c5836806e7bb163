/*
 * Checks how the export settings file is saved and loaded, working on real files in a private
 * TestHome folder. save writes exactly one 264-byte record: row and column as little-endian 32-bit
 * integers, then a length byte and the path padded to 255 bytes. load reads back the last whole
 * record from a file. record() builds the expected bytes by hand, so each test can compare the
 * output with them or feed hand-made files to load. When save or load is refused, a KtrError names
 * the file or the bad value, and the file or the values in memory stay unchanged.
 */
#include "support/TestHome.h"

#include "support/WriterCases.h"

#include "export/ExportSettings.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>


using ktr::ExportSettings;
using ktr::KtrError;
namespace ExportSettingsFile = ktr::ExportSettingsFile;

// Registers ExportSettings with the meta-type system so the _data functions can use it as a QTest
// column type and QFETCH can read it back.
Q_DECLARE_METATYPE(ExportSettings)

namespace {

// Builds the expected bytes of one 264-byte record: 4 bytes of row and 4 of column, each
// little-endian (5 gives 05 00 00 00, -3 gives FD FF FF FF through the unsigned cast), then one
// length byte and the path padded with filler to 255 bytes; callers keep paths under 256 bytes,
// since neither the length byte nor the padding cuts longer ones.
QByteArray record(qint32 row, qint32 column, const QByteArray& path, char filler = '\0') {
    QByteArray r;
    for (qint32 v : {row, column})
        for (int i = 0; i < 4; ++i)
            r.append(static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xff));
    r.append(static_cast<char>(path.size()));
    r.append(path.leftJustified(255, filler));
    return r;
}

// Row and column are text here, as typed, so save has to turn them into numbers, which is what the
// bad-number rows exercise.
ExportSettings settings(const QString& row, const QString& column, const QString& path) {
    return {row, column, path};
}

// Writes raw bytes so load can be fed hand-built or damaged files; a failed open or a short write
// fails the test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A missing or unreadable file reads as empty, so a comparison against an expected record fails
// instead of crashing.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares field by field so a failure names the field that differs.
void compare(const ExportSettings& actual, const ExportSettings& expected) {
    QCOMPARE(actual.startRow, expected.startRow);
    QCOMPARE(actual.startColumn, expected.startColumn);
    QCOMPARE(actual.workbookPath, expected.workbookPath);
}

} // namespace

class TestExportSettings : public QObject {
    Q_OBJECT
private slots:
    void savesOneRecordByteForByte();
    void loadsWhatWasSaved_data();
    void loadsWhatWasSaved();
    void loadsTheLastWholeRecord_data();
    void loadsTheLastWholeRecord();
    void incompleteFileFailsAndKeepsTheValues_data();
    void incompleteFileFailsAndKeepsTheValues();
    void missingFileChangesNothing();
    void badNumbersWriteNothing_data();
    void badNumbersWriteNothing();
    void unwritableFolderFails();
    void saveInItsFolder_data();
    void saveInItsFolder();
    void fileLiesInTheProgramFolder();
};

// One save at byte level: 18 is the length of "/home/op/Mappe.xls", which starts right after the
// length byte at offset 9, and the rest of the 264 bytes is zero padding, as record() builds it.
void TestExportSettings::savesOneRecordByteForByte() {
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.efg"));
    ExportSettingsFile::save(path, settings("5", "2", "/home/op/Mappe.xls"));
    const QByteArray bytes = readFile(path);
    QCOMPARE(bytes.size(), 264);
    QCOMPARE(bytes.left(8), QByteArray::fromHex("0500000002000000"));
    QCOMPARE(int(quint8(bytes.at(8))), 18);
    QCOMPARE(bytes.mid(9, 18), QByteArray("/home/op/Mappe.xls"));
    QCOMPARE(bytes, record(5, 2, "/home/op/Mappe.xls"));
}

void TestExportSettings::loadsWhatWasSaved_data() {
    QTest::addColumn<ExportSettings>("saved");
    QTest::addColumn<ExportSettings>("loaded");
    QTest::newRow("plain") << settings("5", "2", "/tmp/a.ods") << settings("5", "2", "/tmp/a.ods");
    QTest::newRow("negative row") << settings("-3", "7", "x.xls") << settings("-3", "7", "x.xls");
    // Text is read as decimal: "+007" loads as 7 and "010" as 10, not as octal 8.
    QTest::newRow("sign and zeros") << settings("+007", "010", "") << settings("7", "10", "");
    // Both ends of the signed 32-bit range survive the round trip.
    QTest::newRow("limits") << settings("2147483647", "-2147483648", "p")
                            << settings("2147483647", "-2147483648", "p");
    // A path of 300 characters keeps only its first 255 on load, and the file still holds one
    // 264-byte record.
    const QString longPath = QStringLiteral("/") + QString(299, QLatin1Char('a'));
    QTest::newRow("300 characters") << settings("1", "1", longPath)
                                    << settings("1", "1", longPath.left(255));
    // Cut at a character boundary: 127 two-byte characters fit in 255 bytes, the 128th does not.
    const QString umlauts = QString(200, QChar(0xE4));
    QTest::newRow("multi-byte cut") << settings("1", "1", umlauts)
                                    << settings("1", "1", umlauts.left(127));
}

void TestExportSettings::loadsWhatWasSaved() {
    QFETCH(ExportSettings, saved);
    QFETCH(ExportSettings, loaded);
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.efg"));
    ExportSettingsFile::save(path, saved);
    // Every save, however long the path, is exactly one record.
    QCOMPARE(readFile(path).size(), 264);
    ExportSettings actual;
    ExportSettingsFile::load(path, actual);
    compare(actual, loaded);
}

void TestExportSettings::loadsTheLastWholeRecord_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ExportSettings>("loaded");
    QTest::newRow("one") << record(4, 9, "/a.ods") << settings("4", "9", "/a.ods");
    QTest::newRow("two records: the second")
        << record(1, 1, "/first.xls") + record(12, 3, "/second.xls")
        << settings("12", "3", "/second.xls");
    // With filler 'x' the bytes after the 6-byte path are not zero, so only the length byte can
    // decide where the path ends.
    QTest::newRow("bytes after the path ignored")
        << record(2, 2, "/p.ods", 'x') << settings("2", "2", "/p.ods");
    QTest::newRow("empty path") << record(1, 1, "") << settings("1", "1", "");
}

void TestExportSettings::loadsTheLastWholeRecord() {
    QFETCH(QByteArray, content);
    QFETCH(ExportSettings, loaded);
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.efg"));
    writeFile(path, content);
    // Starting from "old" in all three fields shows that load replaces each of them.
    ExportSettings actual = settings("old", "old", "old");
    ExportSettingsFile::load(path, actual);
    compare(actual, loaded);
}

void TestExportSettings::incompleteFileFailsAndKeepsTheValues_data() {
    QTest::addColumn<QByteArray>("content");
    // Sizes that are not a whole number of records: 265 = 264 + 1, then 10, then 264 + 132 = 396
    // bytes.
    QTest::newRow("265 bytes") << record(3, 3, "/p.xls") + QByteArray(1, '\0');
    QTest::newRow("10 bytes") << QByteArray(10, '\1');
    QTest::newRow("one and a half") << record(3, 3, "/p.xls") + record(4, 4, "/q").left(132);
}

void TestExportSettings::incompleteFileFailsAndKeepsTheValues() {
    QFETCH(QByteArray, content);
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.efg"));
    writeFile(path, content);
    ExportSettings actual = settings("1", "1", "/kept.ods");
    // load has to throw; reaching QFAIL means the incomplete file was accepted.
    try {
        ExportSettingsFile::load(path, actual);
        QFAIL("an incomplete record loaded");
    } catch (const KtrError& e) {
        // The error names the settings file.
        QVERIFY2(e.message().contains(QStringLiteral("KTRCON.efg")), qPrintable(e.message()));
    }
    // The values held before the refused load stay as they were.
    compare(actual, settings("1", "1", "/kept.ods"));
}

// A missing file is no error: load returns without throwing and leaves every field as it was.
void TestExportSettings::missingFileChangesNothing() {
    TestHome home;
    ExportSettings actual = settings("", "", "");
    ExportSettingsFile::load(home.file(QStringLiteral("KTRCON.efg")), actual);
    compare(actual, settings("", "", ""));
}

void TestExportSettings::badNumbersWriteNothing_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("named");
    // The third column is the bad value as the message quotes it; 2147483648 is one more than the
    // largest qint32.
    QTest::newRow("row abc") << "abc" << "1" << "'abc'";
    QTest::newRow("empty row (no file yet)") << "" << "" << "''";
    QTest::newRow("column 1.5") << "1" << "1.5" << "'1.5'";
    QTest::newRow("too large") << "2147483648" << "1" << "'2147483648'";
}

void TestExportSettings::badNumbersWriteNothing() {
    QFETCH(QString, row);
    QFETCH(QString, column);
    QFETCH(QString, named);
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.efg"));
    // A valid record is in place first, so the test can show that the refused save leaves it byte
    // for byte.
    writeFile(path, record(8, 8, "/before.ods"));
    try {
        ExportSettingsFile::save(path, settings(row, column, "/after.ods"));
        QFAIL("a bad number was saved");
    } catch (const KtrError& e) {
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
    }
    QCOMPARE(readFile(path), record(8, 8, "/before.ods"));
}

void TestExportSettings::unwritableFolderFails() {
    TestHome home;
    // A missing program folder is made (a fresh installation); one that cannot be made, because
    // a file lies where it should be, fails with the reason, not even root gets past it.
    ExportSettingsFile::save(home.file(QStringLiteral("fresh/ktrcon/KTRCON.efg")),
                             settings("1", "1", ""));
    // save made both missing folders, fresh and fresh/ktrcon, before writing the record.
    QCOMPARE(readFile(home.file(QStringLiteral("fresh/ktrcon/KTRCON.efg"))), record(1, 1, ""));
    // A plain file named "gone" stands where the folder has to be, so making the folder fails with
    // ENOTDIR.
    writeFile(home.file(QStringLiteral("gone")), "a file");
    const QString path = home.file(QStringLiteral("gone/KTRCON.efg"));
    try {
        ExportSettingsFile::save(path, settings("1", "1", ""));
        QFAIL("saved into a folder that is a file");
    } catch (const KtrError& e) {
        // The message is the folder path followed by the system's text for ENOTDIR, in the local
        // encoding.
        QCOMPARE(e.message(), QStringLiteral("Cannot create folder '") + home.file("gone") +
                                  QStringLiteral("': ") +
                                  QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
}

// The options file is named by the program: a link at its name is refused.
void TestExportSettings::saveInItsFolder_data() {
    // The rows come from the shared writercases helper; false is passed as it stands.
    writercases::addRows(false);
}

void TestExportSettings::saveInItsFolder() {
    QFETCH(int, kind);
    TestHome home;
    // The situation prepares the target KTRCON.efg in the home according to kind, with
    // ktr::replaceFileTempPath passed for the temporary file name.
    const writercases::Situation s(home.path(), QStringLiteral("KTRCON.efg"), kind,
                                   ktr::replaceFileTempPath);
    QString error;
    // A thrown KtrError is caught and its message handed to verify, which judges it for the case.
    try {
        ExportSettingsFile::save(s.target(), settings("7", "3", "/w/Mappe.ods"));
    } catch (const KtrError& e) {
        error = e.message();
    }
    // Links at the target are to be refused, and whatever was written has to equal the record for
    // 7, 3 and "/w/Mappe.ods".
    s.verify(error, writercases::LinkRule::Refuse,
             [](const QByteArray& bytes) { return bytes == record(7, 3, "/w/Mappe.ods"); });
}

void TestExportSettings::fileLiesInTheProgramFolder() {
    // pathIn joins the folder and KTRCON.efg without doubling the trailing slash.
    QCOMPARE(ExportSettingsFile::pathIn(QStringLiteral("/opt/ktr/")),
             QStringLiteral("/opt/ktr/KTRCON.efg"));
}

QTEST_GUILESS_MAIN(TestExportSettings)
#include "tst_exportsettings.moc"
