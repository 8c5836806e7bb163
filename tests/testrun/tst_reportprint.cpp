// The printed report, printed to a PDF file as the print dialog offers and read back with the
// poppler tools: padded fields, font, sizes, pages, and long lines that wrap instead of being cut.

#include "support/TestHome.h"
#include "testrun/ReportPrintLayout.h"
#include "testrun/ReportPrinter.h"
#include "testrun/TestFilesController.h"
#include "FakeTestWindow.h"
#include "PdfText.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace ktr;

namespace {

const ReportHeader kHeader{"Zelbor-Electronic", "KTR Power Source", "0505000120"};

// Prints through the controller to a PDF file, as the print dialog's "print to file" does.
QString printToPdf(const TestHome& home, const ReportTable& report, bool bold,
                   const QString& name = QStringLiteral("report.pdf")) {
    // `report` is copied into a local, so the controller gets a table it may change without
    // touching the caller's; window.bold chooses the face the report is printed in.
    TestTable tests;
    ReportTable table = report;
    ReportHeader header = kHeader;
    const QString date = QStringLiteral("14.12.26");
    const QString folder = home.path();
    FakeTestWindow window;
    window.bold = bold;
    FakeDialogs dialogs;
    // With pdfPath set the dialog is accepted and prints to that file; without it the print is
    // cancelled, as cancelPrintsNothing uses.
    dialogs.pdfPath = home.file(name);
    TestFilesController(tests, table, header, date, folder, window, dialogs).printReport();
    // Returns the path whether or not a PDF was written; callers find out by reading it back.
    return dialogs.pdfPath;
}

// The lines of the text read back, trailing blanks removed, with the page count.
QStringList readBack(const QString& pdf, int* pages = nullptr) {
    // The advance of one character of the report font at 10 points (0.602 em).
    const QString text = pdfLayoutText(pdf, 6.02);
    // pdftotext ends each page with a form feed, so counting them gives the pages.
    if (pages)
        *pages = int(text.count(QLatin1Char('\f')));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Form feeds are removed so they do not shift the column counts of the line they sit in.
        line.remove(QLatin1Char('\f'));
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines.append(line);
    }
    // Columns count from the paper's edge: take away the margin all lines share.
    qsizetype margin = -1;
    // The margin is the fewest leading blanks of any non-empty line; blank lines are skipped so
    // they do not force it to 0. Example: lines with 8 and 11 leading blanks give 8, and the
    // second keeps 3.
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype blanks = line.size() - QString(line).remove(QRegularExpression("^ +")).size();
        margin = margin < 0 ? blanks : qMin(margin, blanks);
    }
    for (QString& line : lines)
        line = line.mid(qMax<qsizetype>(margin, 0));
    return lines;
}

// Strips trailing blanks the same way readBack does, so expected layout lines compare equal to the
// read-back text.
QString trimmedRight(QString s) {
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

} // namespace

class TestReportPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowLines_data();
    void rowLines();
    void wrap_data();
    void wrap();
    void printedLayout();
    void font_data();
    void font();
    void titleIsLarger();
    void longReportGoesOnAPageOfItsOwn();
    void longCommentWrapsInItsColumn();
    void lineWiderThanThePageKeepsNumbersWhole();
    void marginsOfAtLeast15mm();
    void cancelPrintsNothing();
};

// Checked once for the whole case: without pdftotext every PDF check would fail with a less clear
// message.
void TestReportPrint::initTestCase() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QFAIL("pdftotext is missing: run scripts/install-deps.sh (package poppler-utils)");
}

// Each layout line holds the step right-aligned in four characters, the comment, the three limits
// right-aligned under their 11-character titles and the Mark, separated by blanks.
void TestReportPrint::rowLines_data() {
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("title");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("titles") << ReportTable::titles() << true
                            << QStringList{"Step Comment                   Lower Limit Test Result Upper Limit Mark       "};
    // " 3" is padded to four characters, so the step stands right-aligned under "Step".
    QTest::newRow("step below 10") << QStringList{" 3", "Volt check", "225.000", "230.100", "235.000", ""}
                                   << false
                                   << QStringList{"   3 Volt check                    225.000     230.100     235.000            "};
    // 24 characters is the most one comment line holds.
    QTest::newRow("24 characters fit") << QStringList{"12", "abcdefghijklmnopqrstuvwx", "1.000", "2.000", "3.000", ""}
                                       << false
                                       << QStringList{"  12 abcdefghijklmnopqrstuvwx        1.000       2.000       3.000            "};
    // A longer comment wraps inside its column, at blanks, onto lines of its own.
    QTest::newRow("long comment wraps at blanks")
        << QStringList{" 7", "Output voltage at full load, phase 1 of 3", "225.000", "230.000", "235.000", "Error!"}
        << false
        << QStringList{"   7 Output voltage at full        225.000     230.000     235.000 Error!     ",
                       "     load, phase 1 of 3"};
    // With no blank to break at, the comment is cut after 24 characters and the last 6 go below,
    // indented five blanks to the comment column.
    QTest::newRow("comment without blanks is cut in its column")
        << QStringList{"12", "abcdefghijklmnopqrstuvwxyz1234", "1.000", "2.000", "3.000", "Error!"}
        << false
        << QStringList{"  12 abcdefghijklmnopqrstuvwx        1.000       2.000       3.000 Error!     ",
                       "     yz1234"};
    // A 6-character step and a 13-character limit overflow their columns and are printed whole,
    // pushing the later fields to the right.
    QTest::newRow("long numbers stay whole") << QStringList{"123456", "c", "1234567890123", "", "", "x"}
                                             << false
                                             << QStringList{"123456 c                         1234567890123                         x          "};
    // 12-character numbers are wider than the 11-character columns, yet one blank still stands
    // between them.
    QTest::newRow("numbers that fill their columns stay apart")
        << QStringList{" 1", "c", "-1234567.000", "-1234567.000", "1234567.0000", ""} << false
        << QStringList{"   1 c                         -1234567.000 -1234567.000 1234567.0000            "};
}

void TestReportPrint::rowLines() {
    QFETCH(QStringList, cells);
    QFETCH(bool, title);
    QFETCH(QStringList, lines);
    QCOMPARE(ReportPrintLayout::rowLines(cells, title), lines);
}

// Pieces are at most `columns` wide; every piece after the first begins with five blanks that
// count toward that width.
void TestReportPrint::wrap_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("fits") << "abcdef" << 6 << QStringList{"abcdef"};
    // Width 10: the first piece takes 10 letters and each later one 5 blanks and 5 letters, so 21
    // letters give 10 + 5 + 5 + 1.
    QTest::newRow("indented rest") << "abcdefghijklmnopqrstu" << 10
                                   << QStringList{"abcdefghij", "     klmno", "     pqrst", "     u"};
    // Five blanks would fill a 3-column line, so here the pieces carry no indent.
    QTest::newRow("narrow page, no indent") << "abcdefg" << 3 << QStringList{"abc", "def", "g"};
    // Zero columns still give one character per piece, so wrapping always moves on.
    QTest::newRow("no room at all") << "ab" << 0 << QStringList{"a", "b"};
    // A number is never split: the line breaks at the blanks between the fields.
    QTest::newRow("breaks at blanks") << "230.000   235.000 240.000" << 12
                                      << QStringList{"230.000", "     235.000", "     240.000"};
}

void TestReportPrint::wrap() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, pieces);
    QCOMPARE(ReportPrinter::wrap(text, columns), pieces);
}

// Blank lines are dropped and the expected rows come from rowLines itself, so the print must match
// the layout column for column; row 2's 30-character comment yields two lines.
void TestReportPrint::printedLayout() {
    TestHome home;
    ReportTable report;
    report.setRow(1, {" 3", "Volt check", "225.000", "230.100", "235.000", ""});
    report.setRow(2, {"12", "abcdefghijklmnopqrstuvwxyz1234", "1.000", "2.000", "3.000", "Error!"});
    const QStringList lines = readBack(printToPdf(home, report, true));
    // Header labels and values sit in 20-character fields: "Reporter:" plus 11 blanks reaches
    // "Unit:".
    QStringList expected{
        "Test-Report",
        "Reporter:           Unit:               Serial #:           Date:",
        "Zelbor-Electronic   KTR Power Source    0505000120          14.12.26",
        trimmedRight(ReportPrintLayout::rowLines(report.row(0), true)[0]),
        trimmedRight(ReportPrintLayout::rowLines(report.row(1), false)[0]),
        trimmedRight(ReportPrintLayout::rowLines(report.row(2), false)[0]),
        trimmedRight(ReportPrintLayout::rowLines(report.row(2), false)[1])};
    QStringList printed;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            printed.append(line);
    }
    // The read-back counts columns in the 10-point pitch, so the 14-point title is placed by
    // estimate; the 10-point lines must match column for column.
    QVERIFY(!printed.isEmpty());
    printed[0] = printed[0].trimmed();
    QCOMPARE(printed, expected);
}

// Each print embeds a single face, and which one follows window.bold.
void TestReportPrint::font_data() {
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("fontName");
    QTest::newRow("before a test") << false << "DejaVuSansMono";
    QTest::newRow("after a test or an opened report") << true << "DejaVuSansMono-Bold";
}

void TestReportPrint::font() {
    QFETCH(bool, bold);
    QFETCH(QString, fontName);
    TestHome home;
    const QString fonts = pdfTool("pdffonts", {printToPdf(home, ReportTable(), bold)});
    QStringList names;
    // pdffonts prints two heading lines before the table; the font name is the first field of each
    // row.
    for (const QString& line : fonts.split('\n').mid(2)) {
        const QString name = line.section(' ', 0, 0);
        if (!name.isEmpty())
            names.append(name.section('+', -1)); // subset prefix "ABCDEF+" removed
    }
    // A face listed more than once counts once; exactly one name must remain.
    names.removeDuplicates();
    QCOMPARE(names, QStringList{fontName});
}

void TestReportPrint::titleIsLarger() {
    TestHome home;
    const QString pdf = printToPdf(home, ReportTable(), false);
    // Word boxes: the title at 14 points stands taller than the header words at 10 points.
    const QString boxes = pdfTool("pdftotext", {"-bbox", pdf, "-"});
    // Finds the first word box of `word` in the -bbox output and returns yMax − yMin, or 0 when
    // the word is missing; the pattern needs yMin, xMax and yMax in that order before the word.
    const auto height = [&](const QString& word) {
        const QRegularExpression re("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" +
                                    QRegularExpression::escape(word) + "<");
        const QRegularExpressionMatch m = re.match(boxes);
        return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : 0.0;
    };
    const double title = height("Test-Report");
    const double normal = height("Reporter:");
    QVERIFY2(normal > 0 && title > 0, qPrintable(boxes.left(2000)));
    // 14 / 10 = 1.4; the ratio of the box heights may differ from it by less than 0.05.
    QVERIFY2(qAbs(title / normal - 1.4) < 0.05, qPrintable(QString::number(title / normal)));
}

void TestReportPrint::longReportGoesOnAPageOfItsOwn() {
    TestHome home;
    ReportTable report;
    // Enough rows to need a second page, as the page check below requires.
    constexpr int kRows = 150;
    for (int r = 1; r <= kRows; ++r)
        report.setRow(r, {QString::number(r), QStringLiteral("row %1").arg(r), "1.000", "2.000", "3.000", ""});
    int pages = 0;
    const QStringList lines = readBack(printToPdf(home, report, false), &pages);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    // Every row once, in order, across the pages.
    int next = 1;
    // `next` moves on only when row `next` is found, so a missing or out-of-order row stops it
    // short of 151; the trailing blank or line end keeps "row 1" from matching "row 10".
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral(" row %1 ").arg(next)) || line.endsWith(QStringLiteral(" row %1").arg(next)))
            ++next;
    }
    QCOMPARE(next, kRows + 1);
}

void TestReportPrint::longCommentWrapsInItsColumn() {
    TestHome home;
    ReportTable report;
    const QString comment = "Output voltage at full load, phase 1 of 3, after ten minutes warm-up";
    report.setRow(1, {" 1", comment, "225.000", "230.000", "235.000", "Error!"});
    report.setRow(2, {" 2", "next", "1.000", "2.000", "3.000", ""});
    const QStringList lines = readBack(printToPdf(home, report, false));
    // indexOf with a regular expression needs the whole line to match, hence the leading blanks
    // and ".*" in the pattern.
    const int first = int(lines.indexOf(QRegularExpression(" +1 Output.*")));
    QVERIFY2(first >= 0, qPrintable(lines.join('\n')));
    // The row's numbers on its own line, the rest of the comment below in the comment column,
    // then the next row.
    QCOMPARE(lines[first], "   1 Output voltage at full        225.000     230.000     235.000 Error!");
    // "load, phase 1 of 3," is 19 characters; adding " after" would make 25, over the 24 a comment
    // line holds, so the break comes there.
    QCOMPARE(lines[first + 1], "     load, phase 1 of 3,");
    QCOMPARE(lines[first + 2], "     after ten minutes");
    // "after ten minutes warm-up" would be 25 characters, so "warm-up" goes onto a line of its
    // own.
    QCOMPARE(lines[first + 3], "     warm-up");
    // The next row follows at once, with nothing of the comment left between.
    QVERIFY(lines[first + 4].startsWith("   2 next "));
}

void TestReportPrint::lineWiderThanThePageKeepsNumbersWhole() {
    TestHome home;
    ReportTable report;
    // A reading far out of range gives a number wider than its column; the line is wider than
    // the page and wraps between the fields.
    const QString huge = "1000000000000000019884624838656.000";
    // Both numbers are over 30 characters, far wider than an 11-character column.
    const QString alsoHuge = "-2000000000000000039769249677312.000";
    report.setRow(1, {" 1", "overload", huge, alsoHuge, "235.000", "Error!"});
    const QStringList lines = readBack(printToPdf(home, report, false));
    // Each number must appear whole, bounded by a blank or a line edge; the ".*" around the
    // pattern is there because indexOf matches whole lines.
    const QString all = lines.join('\n');
    for (const QString& number : {huge, alsoHuge, QString("235.000")})
        QVERIFY2(lines.indexOf(QRegularExpression(".*(^| )" + QRegularExpression::escape(number) + "( |$).*")) >= 0,
                 qPrintable(number + " split in:\n" + all));
}

void TestReportPrint::marginsOfAtLeast15mm() {
    TestHome home;
    ReportTable report;
    for (int r = 1; r <= 150; ++r)
        report.setRow(r, {QString::number(r), QStringLiteral("row %1 with a comment that wraps").arg(r),
                          "1.000", "2.000", "3.000", "Error!"});
    // Bold print and 150 rows whose comments wrap fill several pages, so the margins are measured
    // on full pages.
    const QString boxes = pdfTool("pdftotext", {"-bbox", printToPdf(home, report, true), "-"});
    const QRegularExpressionMatch page =
        QRegularExpression("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"").match(boxes);
    QVERIFY2(page.hasMatch(), qPrintable(boxes.left(500)));
    const double width = page.captured(1).toDouble();
    const double height = page.captured(2).toDouble();
    // 15 mm in points: 15 / 25.4 × 72 ≈ 42.5.
    const double margin = 15.0 / 25.4 * 72.0; // in points
    // The box starts inverted so the first word sets all four edges; it spans the words of every
    // page and is measured against the size of the first page element matched.
    double left = width, top = height, right = 0, bottom = 0;
    QRegularExpressionMatchIterator words =
        QRegularExpression("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\"")
            .globalMatch(boxes);
    int count = 0;
    while (words.hasNext()) {
        const QRegularExpressionMatch w = words.next();
        left = qMin(left, w.captured(1).toDouble());
        top = qMin(top, w.captured(2).toDouble());
        right = qMax(right, w.captured(3).toDouble());
        bottom = qMax(bottom, w.captured(4).toDouble());
        ++count;
    }
    // More than 100 word boxes show that the pattern really matched the output.
    QVERIFY(count > 100);
    const QString found = QStringLiteral("left %1 top %2 right %3 bottom %4 (points, page %5 x %6)")
                              .arg(left).arg(top).arg(width - right).arg(height - bottom).arg(width).arg(height);
    QVERIFY2(left >= margin && top >= margin && width - right >= margin && height - bottom >= margin,
             qPrintable(found));
}

void TestReportPrint::cancelPrintsNothing() {
    TestHome home;
    TestTable tests;
    ReportTable report;
    ReportHeader header = kHeader;
    const QString date, folder;
    FakeTestWindow window;
    FakeDialogs dialogs; // no PDF path: the print dialog is cancelled
    TestFilesController(tests, report, header, date, folder, window, dialogs).printReport();
    // Nothing was printed: the folder holds no PDF.
    QVERIFY(QDir(home.path()).entryList({"*.pdf"}).isEmpty());
}

QTEST_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
