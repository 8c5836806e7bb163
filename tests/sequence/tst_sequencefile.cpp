// Sequence files: the bytes written, the reader's passes and field splitting, the time check.
#include "support/TestHome.h"
#include "support/WriterCases.h"

#include "link/CommLog.h"
#include "link/FileReplace.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/KtrError.h"
#include "link/PortMap.h"
#include "sequence/SequenceEditor.h"
#include "sequence/SequenceFile.h"
#include "sequence/SequenceTable.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace ktr;

namespace {

// Reads `bytes` into `table`; returns how often the time check failed.
int readBytes(const QByteArray& bytes, StepTable& table) {
    // Reads from an in-memory QBuffer so no file is needed; the callback runs once per failed time
    // check, so the count it returns covers bad times from the file and also rows the reader
    // empties.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    int errors = 0;
    SequenceFile::read(buffer, table, [&] { ++errors; });
    return errors;
}

QByteArray defaultLine(const char* nr) {
    return QByteArray(nr) + ";00.00.00.000;END;0;50;0\r\n";
}

} // namespace

class TestSequenceFile : public QObject {
    Q_OBJECT
private slots:
    void defaultTableBytes();
    void roundTripOfAllRows();
    void emptyFileChangesNothing();
    void timeCheck_data();
    void timeCheck();
    void splitting_data();
    void splitting();
    void shortFileEmptiesTheRest();
    void longFileStartsANewPass();
    void missingFileIsAnError();
    void saveFileInItsFolder_data();
    void saveFileInItsFolder();
    void notASequenceFile_data();
    void notASequenceFile();
};

// The default table encodes as 51 lines: rows 1 to 9 have a number padded to two characters with a
// leading blank, and rows 10 to 51 have the plain number.
void TestSequenceFile::defaultTableBytes() {
    const SequenceTable table;
    QByteArray expected;
    for (const char* nr : {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9"})
        expected += defaultLine(nr);
    for (int row = 10; row <= 51; ++row)
        expected += defaultLine(QByteArray::number(row).constData());
    QCOMPARE(SequenceFile::encode(table), expected);
}

// Columns 1 to 5 of every row get distinct text with a character beyond ASCII, so a write and read
// must keep each cell and its encoding unchanged.
void TestSequenceFile::roundTripOfAllRows() {
    TestHome home;
    SequenceTable table;
    for (int row = 1; row <= 51; ++row)
        for (int column = 1; column < 6; ++column)
            table.setCell(row, column, QStringLiteral("%1.%2.3.%4x\xE4").arg(row).arg(column)
                                           .arg(row * column));
    table.setCell(4, SequenceTable::Time, QStringLiteral("01.02.03.004"));
    const QString path = home.file(QStringLiteral("a.seq"));
    SequenceFile::write(path, table);

    SequenceTable back;
    int errors = 0;
    SequenceFile::read(path, back, [&] { ++errors; });
    // Row 0 and column 0 are compared as well, so the header row and the row numbers must come
    // back unchanged too.
    for (int row = 0; row <= 51; ++row)
        for (int column = 0; column < 6; ++column)
            QCOMPARE(back.cell(row, column), table.cell(row, column));
    // Only row 4's time has "." at characters 3, 6 and 9.
    QCOMPARE(errors, 50);
}

// An empty file reports no bad time and leaves every cell as it was, including the row number of
// row 51.
void TestSequenceFile::emptyFileChangesNothing() {
    SequenceTable table;
    table.setCell(3, SequenceTable::Command, QStringLiteral("UAC"));
    QCOMPARE(readBytes(QByteArray(), table), 0);
    QCOMPARE(table.cell(3, SequenceTable::Command), QStringLiteral("UAC"));
    QCOMPARE(table.cell(51, 0), QStringLiteral("51"));
}

// These cases show that the check only looks for "." at characters 3, 6 and 9. Digits are not
// needed, anything after the ninth character is ignored, and a time shorter than nine characters
// fails.
void TestSequenceFile::timeCheck_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("passes");
    QTest::newRow("default") << "00.00.00.000" << true;
    QTest::newRow("one-digit hour") << "0.00.00.000" << false;
    QTest::newRow("letters") << "ab.cd.ef.gh" << true;
    QTest::newRow("nine characters") << "12.45.78." << true;
    QTest::newRow("eight characters") << "12.45.78" << false;
    QTest::newRow("colons") << "00:00:00.000" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSequenceFile::timeCheck() {
    QFETCH(QString, time);
    QFETCH(bool, passes);
    QCOMPARE(SequenceFile::timePasses(time), passes);
}

// Each line splits into exactly six fields: text past the fifth ";" stays in the last field,
// missing fields become empty, and blanks are kept as they are.
void TestSequenceFile::splitting_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("five separators")
        << " 7;00.00.01.000;UAC;230;50;0" << QStringList{" 7", "00.00.01.000", "UAC", "230", "50", "0"};
    QTest::newRow("six separators: the rest goes to Value 2")
        << "1;t;c;v;f;a;b" << QStringList{"1", "t", "c", "v", "f", "a;b"};
    QTest::newRow("fewer separators: the rest empty")
        << "1;t;c" << QStringList{"1", "t", "c", "", "", ""};
    QTest::newRow("empty line") << "" << QStringList{"", "", "", "", "", ""};
    QTest::newRow("blanks kept") << " a ; b;;;; " << QStringList{" a ", " b", "", "", "", " "};
}

void TestSequenceFile::splitting() {
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(SequenceFile::splitLine(line), fields);
}

// The number field is taken as read (for example "x1"), and a last line without a line end is
// still read. Rows 3 to 51 are emptied, and each of those 49 rows adds one failed time check.
void TestSequenceFile::shortFileEmptiesTheRest() {
    SequenceTable table;
    // Two lines, the second with a one-digit hour and no line end.
    const int errors = readBytes("x1;00.00.02.000;UAC;100;60;0\r\n 2;0.00.00.000;END;0;50;0", table);
    QCOMPARE(table.cell(1, 0), QStringLiteral("x1"));
    QCOMPARE(table.cell(1, SequenceTable::Value1), QStringLiteral("100"));
    QCOMPARE(table.cell(2, SequenceTable::Time), QStringLiteral("0.00.00.000"));
    for (int row = 3; row <= 51; ++row)
        for (int column = 0; column < 6; ++column)
            QVERIFY(table.cell(row, column).isEmpty());
    QCOMPARE(errors, 1 + 49); // the bad time, then one per emptied row
}

void TestSequenceFile::longFileStartsANewPass() {
    SequenceTable table;
    QByteArray bytes;
    for (int line = 1; line <= 53; ++line)
        bytes += QByteArray::number(line) + ";00.00.00.000;L" + QByteArray::number(line) + ";0;50;0\n";
    const int errors = readBytes(bytes, table);
    QCOMPARE(table.cell(1, SequenceTable::Command), QStringLiteral("L52"));
    QCOMPARE(table.cell(2, SequenceTable::Command), QStringLiteral("L53"));
    QVERIFY(table.cell(3, SequenceTable::Command).isEmpty());
    QVERIFY(table.cell(51, 0).isEmpty());
    QCOMPARE(errors, 49);
}

// A file that does not exist throws KtrError before any row changes, so row 1 keeps its default
// END. No callback is given.
void TestSequenceFile::missingFileIsAnError() {
    TestHome home;
    SequenceTable table;
    QVERIFY_THROWS_EXCEPTION(KtrError, SequenceFile::read(home.file(QStringLiteral("none.seq")),
                                                          table, {}));
    QCOMPARE(table.cell(1, SequenceTable::Command), QStringLiteral("END"));
}

// "Save File" writes the file the operator chose against what may lie in its folder.
void TestSequenceFile::saveFileInItsFolder_data() {
    // The shared writer cases supply the kind and nameBytes columns.
    writercases::addRows();
}

void TestSequenceFile::saveFileInItsFolder() {
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    TestHome home;
    IoSettings settings;
    CommLog log;
    GpibLibrary gpib{QStringList{QStringLiteral("libmissing.so")}};
    PortMap map{home.portMapDir(), home.devDir()};
    InstrumentLink link{settings, log, gpib, map};
    SequenceEditor editor(link, [](const QString&) {});
    // When nameBytes is positive, the file name is built from that many bytes by nameOfBytes;
    // otherwise it is "run.seq".
    const QString name =
        nameBytes > 0 ? writercases::nameOfBytes(nameBytes, QStringLiteral(".seq")) : "run.seq";
    const writercases::Situation s(home.path(), name, kind, replaceFileTempPath);
    QString error;
    try {
        editor.saveFile(s.target());
    } catch (const KtrError& e) {
        error = e.message();
    }
    // The expected content is the encoding of the editor's table. For this case it is the default
    // table, since nothing is edited.
    const QByteArray expected = SequenceFile::encode(editor.table());
    s.verify(error, writercases::LinkRule::Follow,
             [&](const QByteArray& bytes) { return bytes == expected; });
}

// Here read is called without a callback, and its result goes to notASequenceFile. An empty reason
// means the bytes count as a sequence file, and an empty file counts as one.
void TestSequenceFile::notASequenceFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why"); // empty: a sequence file
    QByteArray good;
    for (int line = 1; line <= 51; ++line)
        good += defaultLine(QByteArray::number(line).rightJustified(2, ' '));
    QTest::newRow("written by the program") << good << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QByteArray fiveBad = good;
    // Every one of the 51 time fields becomes "0:00", so every row fails the time check.
    fiveBad.replace("00.00.00.000", "0:00");
    QByteArray prose;
    for (int i = 0; i < 60; ++i)
        prose += "Lorem ipsum dolor sit amet, consectetur adipiscing elit; sed do eiusmod\n";
    // A first line without ";" is rejected even though 51 good lines follow it.
    QTest::newRow("text without any \";\" in its first line")
        << QByteArray("Hello,\r\n") + good << "line 1: \"Hello,\"";
    // The reason quotes only the start of a long first line, followed by " ...".
    QTest::newRow("text with \";\" in its lines") << prose
        << "line 1: \"Lorem ipsum dolor sit amet, consectetur ...\"";
    QTest::newRow("every time bad") << fiveBad << "line 1: \" 1;0:00;END;0;50;0\"";
    // Rows emptied past the end of a short file fail the check as well.
    QTest::newRow("three lines") << good.left(good.indexOf(" 4;")) << "line 4: missing, the file has 3 lines";
    // With 46 lines only rows 47 to 51 are emptied. Those five failures still pass as a sequence
    // file.
    QTest::newRow("46 lines: five rows emptied") << good.left(good.indexOf("47;")) << QString();
}

void TestSequenceFile::notASequenceFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    SequenceTable table;
    QCOMPARE(SequenceFile::notASequenceFile(SequenceFile::read(buffer, table)), why);
}

QTEST_GUILESS_MAIN(TestSequenceFile)
#include "tst_sequencefile.moc"
