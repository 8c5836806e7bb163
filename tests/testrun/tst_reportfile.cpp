// The report file, the text export and the report's file name: bytes written, the reader's rules,
// round trips.

#include "support/TestHome.h"
#include "testrun/ReportFile.h"
#include "testrun/ReportFileName.h"
#include "testrun/TextExport.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QTest>

using ktr::ReportFile;
using ktr::ReportFileName;
using ktr::ReportHeader;
using ktr::ReportTable;
using ktr::TextExport;

namespace {
const ReportHeader kDefaultHeader{"Zelbor-Electronic", "KTR Power Source", "0505000120"};

// Fills rows 1 and 2; the round trip compares the reader's rowCount() with this table's less one,
// so the table counts a row 0 besides these.
ReportTable twoRowReport() {
    ReportTable table;
    table.setRow(1, {" 3", "Volt check", "225.000", "230.100", "235.000", ""});
    table.setRow(2, {" 4", "Current", "0.000", "1.500", "1.000", "Error!"});
    return table;
}

// Reads from memory through a QBuffer, so the header and row cases need no file on disk.
ReportFile::Content parse(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReportFile::read(buffer);
}
} // namespace

class TestReportFile : public QObject {
    Q_OBJECT
private slots:
    void reportBytes();
    void emptyReport();
    void roundTrip();
    void headerValues_data();
    void headerValues();
    void splitRow_data();
    void splitRow();
    void textExportBytes();
    void fileName_data();
    void fileName();
};

// Cells are written as given, with ';' between them and CRLF after each line: no quotes, and the
// blank in " 3" is kept.
void TestReportFile::reportBytes() {
    QCOMPARE(ReportFile::format(twoRowReport(), kDefaultHeader, "14.12.26"),
             QByteArray("Test-Report:\r\n"
                        "Reporter:;Zelbor-Electronic\r\n"
                        "Unit:;KTR Power Source\r\n"
                        "Serial #:;0505000120\r\n"
                        "Date:;14.12.26\r\n"
                        "\r\n"
                        "Step;Comment;Lower Limit;Test Result;Upper Limit;Mark\r\n"
                        " 3;Volt check;225.000;230.100;235.000;\r\n"
                        " 4;Current;0.000;1.500;1.000;Error!\r\n"));
}

// A report without rows still gets one empty row, five separators in the report file; the text
// export quotes the Comment and Mark cells of that row as "" and leaves Step and the numbers bare.
void TestReportFile::emptyReport() {
    const ReportTable empty;
    QVERIFY(ReportFile::format(empty, kDefaultHeader, "d")
                .endsWith("Step;Comment;Lower Limit;Test Result;Upper Limit;Mark\r\n;;;;;\r\n"));
    QVERIFY(TextExport::format(empty, kDefaultHeader, "d")
                .endsWith("\"Mark\"\r\n;\"\";;;;\"\"\r\n"));
}

void TestReportFile::roundTrip() {
    TestHome home;
    const QString path = home.file("r.rpt");
    const ReportTable saved = twoRowReport();
    ReportFile::write(path, saved, kDefaultHeader, "01.02.03");
    const ReportFile::Content content = ReportFile::read(path);
    QCOMPARE(content.header.reporter, kDefaultHeader.reporter);
    QCOMPARE(content.header.unit, kDefaultHeader.unit);
    QCOMPARE(content.header.serialNumber, kDefaultHeader.serialNumber);
    QCOMPARE(content.date, QString("01.02.03"));
    // The title line is not a row of the read content, hence the table's count less one.
    QCOMPARE(content.rowCount(), saved.rowCount() - 1);
    for (int r = 1; r < saved.rowCount(); ++r)
        QCOMPARE(content.row(r), saved.row(r));
    // Every line of the file, for the text report.
    QCOMPARE(content.lines.join("\r\n") + "\r\n",
             QString::fromLatin1(fileBytes(path)));
}

// Header values are taken by position after the first line, not by label: "S;1;2;3" in the fourth
// line still gives the serial number.
void TestReportFile::headerValues_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("values"); // reporter, unit, serial, date
    QTest::newRow("normal") << QByteArray("Test-Report:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\nDate:;D\r\n")
                            << QStringList{"R", "U", "S", "D"};
    // A value ends at the next ';', so "X;Y" gives "X" and ";U" gives an empty unit.
    QTest::newRow("up to a second separator") << QByteArray("x\r\nReporter:;X;Y\r\nUnit:;;U\r\nS;1;2;3\r\nDate:;D;")
                                              << QStringList{"X", "", "1", "D"};
    // A line without ';' gives its whole text; the date line is missing altogether and gives an
    // empty date.
    QTest::newRow("no separator gives the line") << QByteArray("x\r\nReporter\r\n\r\nS\r\n")
                                                 << QStringList{"Reporter", "", "S", ""};
}

void TestReportFile::headerValues() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, values);
    const ReportFile::Content content = parse(bytes);
    QCOMPARE((QStringList{content.header.reporter, content.header.unit,
                          content.header.serialNumber, content.date}),
             values);
    // Header lines alone give no rows.
    QCOMPARE(content.rowCount(), 0);
}

void TestReportFile::splitRow_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("six cells") << "1;c;2;3;4;m" << QStringList{"1", "c", "2", "3", "4", "m"};
    // Only the first five ';' split; the rest of the line, separators included, stays in the Mark.
    QTest::newRow("further separators in the mark") << "1;c;2;3;4;m;n"
                                                    << QStringList{"1", "c", "2", "3", "4", "m;n"};
    // Five separators are the fewest for a full split, here into six empty cells.
    QTest::newRow("five separators, empty cells") << ";;;;;" << QStringList{"", "", "", "", "", ""};
    // Without a fifth ";" the Mark is the whole line.
    QTest::newRow("two separators") << "1;c;2" << QStringList{"1", "c", "", "", "", "1;c;2"};
    // With no separator Step and Comment stay empty too, and the whole line is the Mark.
    QTest::newRow("no separator") << "text" << QStringList{"", "", "", "", "", "text"};
}

void TestReportFile::splitRow() {
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(ReportFile::splitRow(line), cells);
}

void TestReportFile::textExportBytes() {
    ReportTable table;
    table.setRow(1, {"3", "Volt check", "225", "230.1", "235", "OK"});
    // Text cells are quoted and number cells are not: step 3 and the limits stay bare, and the ';'
    // inside "R;1" stays within its quoted value.
    QCOMPARE(TextExport::format(table, {"R;1", "U", "S"}, "D"),
             QByteArray("\"Test-Report:\"\r\n"
                        "\"Reporter:\";\"R;1\"\r\n"
                        "\"Unit:\";\"U\"\r\n"
                        "\"Serial #:\";\"S\"\r\n"
                        "\"Date:\";\"D\"\r\n"
                        "\r\n"
                        "\"Step\";\"Comment\";\"Lower Limit\";\"Test Result\";\"Upper Limit\";\"Mark\"\r\n"
                        "3;\"Volt check\";225;230.1;235;\"OK\"\r\n"));
}

// The base name is unit, '-', serial; '/', '\\', NUL and each dot of a ".." become '_', while a
// lone '.' is kept.
void TestReportFile::fileName_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    QTest::newRow("default") << "KTR Power Source" << "0505000120" << "KTR Power Source-0505000120";
    QTest::newRow("slashes") << "a/b" << "c\\d" << "a_b-c_d";
    // "../../etc" has six characters before "etc" and each becomes '_', so the path stays in the
    // folder, as the absolutePath check confirms.
    QTest::newRow("climbing out") << "../../etc" << "x" << "______etc-x";
    QTest::newRow("dots inside") << "v1..2" << "." << "v1__2-.";
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "1" << "a_b-1";
    // Empty unit and serial still give the name "-".
    QTest::newRow("empty") << "" << "" << "-";
}

void TestReportFile::fileName() {
    QFETCH(QString, unit);
    QFETCH(QString, serial);
    QFETCH(QString, name);
    const ReportHeader header{"R", unit, serial};
    QCOMPARE(ReportFileName::baseName(header), name);
    // The file goes directly into the folder with ".rpt" appended; the folder gives the same path
    // with or without its trailing '/'.
    const QString path = ReportFileName::autoSavePath("/data/ktrcon/", header);
    QCOMPARE(path, "/data/ktrcon/" + name + ".rpt");
    QCOMPARE(QFileInfo(path).absolutePath(), QString("/data/ktrcon"));
    QCOMPARE(ReportFileName::autoSavePath("/data/ktrcon", header), path);
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
