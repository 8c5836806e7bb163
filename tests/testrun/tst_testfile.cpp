// The test file: bytes written, the reader's separator and header rules, round trips, and files
// that are not what they should be.

#include "support/TestHome.h"
#include "testrun/TestFile.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QTest>

using ktr::ReportHeader;
using ktr::TestFile;
using ktr::TestTable;

namespace {
// Header shared by the tests where its values do not matter. freshTableBytes expects these three
// values in the Reporter, Unit and Serial # lines.
const ReportHeader kDefaultHeader{"Zelbor-Electronic", "KTR Power Source", "0505000120"};

// Reading from an in-memory buffer tests the reader's rules on exact bytes, with no file on disk.
TestFile::Content parse(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return TestFile::read(buffer);
}

// Cells are set from column 0 onward, and columns past the list keep their values.
void setRow(TestTable& table, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c)
        table.setCell(row, c, cells[c]);
}
} // namespace

class TestTestFile : public QObject {
    Q_OBJECT
private slots:
    void freshTableBytes();
    void rowsWrittenUpToTheFirstEnd_data();
    void rowsWrittenUpToTheFirstEnd();
    void roundTrip();
    void splitRow_data();
    void splitRow();
    void headerValues_data();
    void headerValues();
    void timeCheck_data();
    void timeCheck();
    void lineEnds_data();
    void lineEnds();
};

// A fresh table writes five header lines: the title, the three values after ";", and an empty
// line. After that only row 1 is written, since it already holds END. Every line ends with CR LF.
void TestTestFile::freshTableBytes() {
    const TestTable fresh;
    QCOMPARE(TestFile::format(fresh, kDefaultHeader),
             QByteArray("Test-File:\r\n"
                        "Reporter:;Zelbor-Electronic\r\n"
                        "Unit:;KTR Power Source\r\n"
                        "Serial #:;0505000120\r\n"
                        "\r\n"
                        " 1;00.00.00.000;END;0;0;0;;;;1\r\n"));
}

// Rows listed in endRows keep END and all others get "X". The first END row is the last one
// written, and with no END at all rows up to 200 are written.
void TestTestFile::rowsWrittenUpToTheFirstEnd_data() {
    QTest::addColumn<QList<int>>("endRows"); // rows whose Command stays "END"; others get "X"
    QTest::addColumn<int>("lastWritten");
    QTest::newRow("fresh") << QList<int>{1, 2, 3} << 1;
    QTest::newRow("end at 4") << QList<int>{4, 9} << 4;
    QTest::newRow("end at 200") << QList<int>{200} << 200;
    QTest::newRow("no end") << QList<int>{} << 200;
}

void TestTestFile::rowsWrittenUpToTheFirstEnd() {
    QFETCH(QList<int>, endRows);
    QFETCH(int, lastWritten);
    TestTable table;
    // The loop runs up to and including spareRow, so every row the table offers holds a command.
    for (int r = 1; r <= table.spareRow(); ++r)
        table.setCell(r, TestTable::Command, endRows.contains(r) ? "END" : "X");
    const QList<QByteArray> lines = TestFile::format(table, kDefaultHeader).split('\n');
    // Five header lines, the rows, and the empty rest after the last CR LF.
    QCOMPARE(lines.size(), 5 + lastWritten + 1);
    // The last row line starts with nrText of that row number, which shows the row at which the
    // writer stopped.
    QVERIFY(lines[5 + lastWritten - 1].startsWith(ktr::StepTable::nrText(lastWritten).toLatin1()));
}

void TestTestFile::roundTrip() {
    TestHome home;
    TestTable table;
    // The rows are chosen to survive a round trip through a file on disk. They include blanks
    // inside cells, NEXT, "µ°" that fit one byte each, and an empty row 3, which is still written
    // because only END stops the output. false from write means no character had to be replaced.
    setRow(table, 1, {" 1", "00.00.01.500", "SOUR:VOLTAC,230", "0", "0", "0", "", "", "set", "0"});
    setRow(table, 2, {" 2", "00.00.00.200", "meas:volt?", "NEXT", "x", "7", "220", "240",
                      "  volt  µ°", "1"});
    setRow(table, 3, {" 3", "00.00.00.000", "", "", "", "", "", "", "", ""});
    setRow(table, 4, {" 4", "01.00.00.000", "END", "0", "0", "0", "", "", "", "1"});
    // The reporter holds a ";" and the serial number has blanks at both ends, so values are taken
    // after the first ";" and are not trimmed.
    const ReportHeader header{"X;Y", "Unit ä", " 0001 "};
    const QString path = home.file("a.tst");
    QCOMPARE(TestFile::write(path, table, header), false);

    const TestFile::Content content = TestFile::read(path);
    QCOMPARE(content.header.reporter, header.reporter); // only the first ";" splits
    QCOMPARE(content.header.unit, header.unit);
    QCOMPARE(content.header.serialNumber, header.serialNumber);
    QCOMPARE(int(content.rows.size()), 4);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 0; c < table.columnCount(); ++c)
            QCOMPARE(content.rows[std::size_t(r - 1)][c], table.cell(r, c));
    }
    QVERIFY(content.badTimeRows.empty());
    QCOMPARE(content.ignoredRows, 0);
    // A character a single byte cannot hold is written as "?" and said so.
    table.setCell(2, TestTable::Comment, "Ω");
    QCOMPARE(TestFile::write(path, table, header), true);
    QCOMPARE(TestFile::read(path).rows[1][TestTable::Comment], QString("?"));
}

// The first eight ";" split columns 0 to 7, the ninth splits the Comment from the last column, and
// any later ";" stays in the last column. So "a;b;1" gives Comment "a" and last "b;1", and eleven
// separators leave ";;" in the last column.
void TestTestFile::splitRow_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("ten cells") << " 1;T;C;1;2;3;L;U;Comment;1"
                               << QStringList{" 1", "T", "C", "1", "2", "3", "L", "U", "Comment", "1"};
    QTest::newRow("a;b in the comment") << " 1;T;C;1;2;3;L;U;a;b;1"
                                        << QStringList{" 1", "T", "C", "1", "2", "3", "L", "U", "a", "b;1"};
    QTest::newRow("no separator") << "just text"
                                  << QStringList{"", "", "", "", "", "", "", "", "just text", ""};
    QTest::newRow("eight separators") << "0;1;2;3;4;5;6;7;rest"
                                      << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "rest", ""};
    // Without an eighth ";" the Comment is the whole line.
    QTest::newRow("three separators") << "0;1;2;3"
                                      << QStringList{"0", "1", "2", "", "", "", "", "", "0;1;2;3", ""};
    QTest::newRow("empty") << "" << QStringList{"", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("only separators") << ";;;;;;;;;;;"
                                     << QStringList{"", "", "", "", "", "", "", "", "", ";;"};
}

void TestTestFile::splitRow() {
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(TestFile::splitRow(line), cells);
}

void TestTestFile::headerValues_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("values"); // reporter, unit, serial number
    QTest::newRow("normal") << QByteArray("Test-File:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n\r\n")
                            << QStringList{"R", "U", "S"};
    QTest::newRow("further separators stay") << QByteArray("x\r\nReporter:;X;Y\r\nUnit:;;\r\nS;1;2\r\n")
                                             << QStringList{"X;Y", ";", "1;2"};
    QTest::newRow("no separator gives the line") << QByteArray("x\r\nabc\r\n\r\nSerial")
                                                 << QStringList{"abc", "", "Serial"};
    QTest::newRow("two lines only") << QByteArray("Test-File:\r\nReporter:;R")
                                    << QStringList{"R", "", ""};
    QTest::newRow("empty file") << QByteArray() << QStringList{"", "", ""};
}

void TestTestFile::headerValues() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, values);
    const TestFile::Content content = parse(bytes);
    QCOMPARE((QStringList{content.header.reporter, content.header.unit, content.header.serialNumber}),
             values);
    // No input here reaches a sixth line, so there are no rows.
    QVERIFY(content.rows.empty());
}

// Going by these rows, a time cell is checked by its length and the dots between fields, not by
// digits. One digit too few or colons fail, while letters between the dots pass.
void TestTestFile::timeCheck_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("good");
    QTest::newRow("form") << "00.00.00.000" << true;
    QTest::newRow("other characters between dots") << "ab.cd.ef.ghi" << true;
    QTest::newRow("short hours") << "0.00.00.000" << false;
    QTest::newRow("colons") << "00:00:00.000" << false;
    QTest::newRow("too short") << "00.00.00" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTestFile::timeCheck() {
    QFETCH(QString, time);
    QFETCH(bool, good);
    QCOMPARE(TestFile::timeCellWellFormed(time), good);
}

// Rows may end with CR LF, a lone LF or a lone CR. A last line without any line end still counts,
// and an empty line becomes an empty row.
void TestTestFile::lineEnds_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("nrCells");
    QTest::newRow("CR LF") << QByteArray("a;\r\nb;\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a;\nb;\n") << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a;\rb;\r") << QStringList{"a", "b"};
    QTest::newRow("last line without line end") << QByteArray("a;\r\nb;") << QStringList{"a", "b"};
    QTest::newRow("empty line is a row") << QByteArray("a;\r\n\r\nb;\r\n") << QStringList{"a", "", "b"};
}

void TestTestFile::lineEnds() {
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, nrCells);
    const TestFile::Content content = parse("1\r\n2\r\n3\r\n4\r\n5\r\n" + rows);
    QStringList got;
    for (const QStringList& cells : content.rows)
        got.append(cells[0]);
    QCOMPARE(got, nrCells);
}

QTEST_GUILESS_MAIN(TestTestFile)
#include "tst_testfile.moc"
