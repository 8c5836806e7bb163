// The test-file and report readers on files that are not what they should be: huge, without line
// ends, binary noise, too many rows. They must neither crash nor keep more than their bounds.

#include "support/TestHome.h"
#include "testrun/FileLineReader.h"
#include "testrun/ReportFile.h"
#include "testrun/TestFile.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

using ktr::FileLineReader;
using ktr::ReportFile;
using ktr::TestFile;

namespace {
// 2^30 bytes, the length the sparse files are grown to.
constexpr qint64 kGigabyte = qint64(1) << 30;

// Writes `head`, then makes the file `size` bytes long without writing the rest (a sparse file
// of zero bytes that costs no disk space).
bool writeSparse(const QString& path, const QByteArray& head, qint64 size) {
    // Both steps must succeed; truncate then grows the file past `head`, so the reader meets one
    // unbroken run of zero bytes after it.
    return writeBytes(path, head) && ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0;
}

// The fixed seed gives the same megabyte on every run, so a failure on noise can be repeated.
QByteArray noise(int size) {
    QRandomGenerator random(8);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// Joins `count` copies of `row`; a count of 0 gives an empty array.
QByteArray rows(int count, const QByteArray& row) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += row;
    return out;
}

const QByteArray kTestHead = "Test-File:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n\r\n";
// Ten ';'-separated fields, the cell count every kept row must have.
const QByteArray kTestRow = " 1;00.00.00.100;X;0;0;0;;;c;1\r\n";
// Ends with a title line of only two cells; the rows after it must still come back with six.
const QByteArray kReportHead =
    "Test-Report:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\nDate:;D\r\n\r\nStep;Comment\r\n";
} // namespace

class TestFileReaders : public QObject {
    Q_OBJECT
private slots:
    void testFile_data();
    void testFile();
    void reportFile_data();
    void reportFile();
    void lineReaderCutsLongLines();
};

// `rows`, `ignored` and `cut` are the expected row count, ignoredRows and cutLines; -1 skips that
// check.
void TestFileReaders::testFile_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("sparseSize"); // 0: the file is just `head`
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("ignored");
    QTest::addColumn<qint64>("cut");
    // With no line end the whole gigabyte is one line: nothing becomes a row, and it counts as one
    // cut line.
    QTest::newRow("1 GB of zero bytes, no line end") << QByteArray() << kGigabyte << 0 << qint64(0) << qint64(1);
    // 300 − 200 = 100 surplus rows, yet 101 are ignored: the zero run after them counts as one
    // more ignored line and as no cut line.
    QTest::newRow("300 rows, then 1 GB of zero bytes")
        << kTestHead + rows(300, kTestRow) << kGigabyte << 200 << qint64(101) << qint64(0);
    // The counts from random bytes are not fixed, so only the 200-row bound is checked.
    QTest::newRow("binary noise") << noise(1 << 20) << qint64(0) << 200 << qint64(-1) << qint64(-1);
    // Every empty line is a row: 5 header lines plus 200 rows use 205 line ends, and the other
    // 99,795 are ignored.
    QTest::newRow("only line ends") << QByteArray(100000, '\n') << qint64(0) << 200 << qint64(100000 - 205) << qint64(0);
    // The boundary: exactly 200 rows leave nothing ignored.
    QTest::newRow("200 rows exactly") << kTestHead + rows(200, kTestRow) << qint64(0) << 200 << qint64(0) << qint64(0);
}

void TestFileReaders::testFile() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, sparseSize);
    QFETCH(int, rows);
    QFETCH(qint64, ignored);
    QFETCH(qint64, cut);
    TestHome home;
    const QString path = home.file("big.tst");
    QVERIFY(sparseSize > 0 ? writeSparse(path, head, sparseSize) : writeBytes(path, head));
    const TestFile::Content content = TestFile::read(path);
    // Every case keeps at most 200 rows, each with ten cells, even when built from noise or empty
    // lines.
    QCOMPARE(int(content.rows.size()), rows);
    for (const QStringList& cells : content.rows)
        QCOMPARE(cells.size(), 10);
    if (ignored >= 0)
        QCOMPARE(content.ignoredRows, ignored);
    if (cut >= 0)
        QCOMPARE(content.cutLines, cut);
    // No header value is longer than the line bound, even when its line is a gigabyte long.
    for (const QString& value : {content.header.reporter, content.header.unit, content.header.serialNumber})
        QVERIFY(value.size() <= FileLineReader::kMaxLineLength);
    // A huge or garbled file is still read without an error.
    QVERIFY(content.readError.isEmpty());
    QFile::remove(path);
}

void TestFileReaders::reportFile_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("ignored");
    const QByteArray longRow = QByteArray(60000, 'x') + ";;;;;\r\n";
    // Integer division plus one: the row that crosses kMaxRowBytes is still kept, and the 3 rows
    // written after it are ignored.
    const int byBytes = int(ReportFile::kMaxRowBytes / longRow.size()) + 1;
    QTest::newRow("1 GB of zero bytes, no line end") << QByteArray() << kGigabyte << 0 << qint64(0);
    // Five rows come back as six: the zero run after them is kept as one more row, and nothing is
    // ignored.
    QTest::newRow("rows, then 1 GB of zero bytes") << kReportHead + rows(5, "1;a;;;;\r\n") << kGigabyte << 6 << qint64(0);
    QTest::newRow("more rows than kept") << kReportHead + rows(ReportFile::kMaxRows + 7, "1;a;;;;\r\n")
                                         << qint64(0) << ReportFile::kMaxRows << qint64(7);
    QTest::newRow("more bytes than kept") << kReportHead + rows(byBytes + 3, longRow) << qint64(0) << byBytes << qint64(3);
    // The row count of noise is not fixed; only the kMaxRows bound after the read is checked.
    QTest::newRow("binary noise") << noise(1 << 20) << qint64(0) << -1 << qint64(-1);
}

void TestFileReaders::reportFile() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, sparseSize);
    QFETCH(int, rows);
    QFETCH(qint64, ignored);
    TestHome home;
    const QString path = home.file("big.rpt");
    QVERIFY(sparseSize > 0 ? writeSparse(path, head, sparseSize) : writeBytes(path, head));
    const ReportFile::Content content = ReportFile::read(path);
    if (rows >= 0)
        QCOMPARE(content.rowCount(), rows);
    // Holds in every case, noise included.
    QVERIFY(content.rowCount() <= ReportFile::kMaxRows);
    if (ignored >= 0)
        QCOMPARE(content.ignoredRows, ignored);
    // Rows count from 1; only the first 1000 are checked, to keep the loop short, and each must
    // have six cells.
    for (int k = 1; k <= qMin(content.rowCount(), 1000); ++k)
        QCOMPARE(content.row(k).size(), 6);
    QFile::remove(path);
}

void TestFileReaders::lineReaderCutsLongLines() {
    QBuffer buffer;
    const qint64 max = FileLineReader::kMaxLineLength;
    // A line of max + 10 characters ended by CRLF, a line of exactly max ended by a bare CR, and a
    // last line with no end.
    buffer.setData(QByteArray(max + 10, 'a') + "\r\n" + QByteArray(max, 'b') + "\rc");
    buffer.open(QIODevice::ReadOnly);
    FileLineReader reader(buffer);
    QByteArray line;
    QVERIFY(reader.next(line));
    // The over-long line is cut to max; its 10 extra characters are dropped, not returned as a
    // line of their own.
    QCOMPARE(line, QByteArray(max, 'a'));
    QVERIFY(reader.next(line));
    // A line of exactly max characters comes back whole and is not counted as cut.
    QCOMPARE(line, QByteArray(max, 'b'));
    // A bare CR also ends a line, so "c" comes back alone.
    QVERIFY(reader.next(line));
    QCOMPARE(line, QByteArray("c"));
    QVERIFY(!reader.next(line));
    // Only the first line was cut.
    QCOMPARE(reader.cutLines(), 1);
}

QTEST_GUILESS_MAIN(TestFileReaders)
#include "tst_filereaders.moc"
