// The communication log: what LogLine keeps of a line, and its bounds by lines and by size.

#include "link/CommLog.h"
#include "link/SerialPort.h"

#include <QSignalSpy>
#include <QTest>

using ktr::CommLog;

// Each slot builds its own CommLog, so nothing carries over from one case to the next; each
// `_data` slot supplies rows that its namesake reads with QFETCH.
class TestCommLog : public QObject {
    Q_OBJECT
private slots:
    void logLineTrims_data();
    void logLineTrims();
    void boundDropsTheOldest_data();
    void boundDropsTheOldest();
    void longLinesAreCutWithTheirLength_data();
    void longLinesAreCutWithTheirLength();
    void noiseWithoutLineEndsStaysWithinTheSizeBound();
    void errorListAppendsAndClears();
};

void TestCommLog::logLineTrims_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("logged");
    // logLine trims the line end and prefixes "> ", so "230.0000\r\n" becomes "> 230.0000".
    QTest::newRow("reply") << QByteArray("230.0000\r\n") << QStringList{"> 230.0000"};
    // Control bytes such as \x01 and \x1f are trimmed at both ends along with blanks, tab and CR
    // LF, while the blanks inside " , " stay.
    QTest::newRow("blanks and controls both ends")
        << QByteArray("\x01 \t M,X1 , 2 \x1f\r\n") << QStringList{"> M,X1 , 2"};
    // A line that trims to nothing adds no entry at all, not an empty "> ".
    QTest::newRow("blank line") << QByteArray("  \r\n") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // Byte 0xB0 comes out as U+00B0, so each byte is read as one character.
    QTest::newRow("single-byte text") << QByteArray("120.0\xB0\r\n")
                                      << QStringList{QStringLiteral("> 120.0\u00B0")};
}

void TestCommLog::logLineTrims() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, logged);
    CommLog log;
    log.logLine(line);
    QCOMPARE(QStringList(log.lines().begin(), log.lines().end()), logged);
}

void TestCommLog::boundDropsTheOldest_data() {
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    // Up to the bound nothing goes; beyond it the oldest go, a hundredth of the bound at a time.
    QTest::newRow("small bound, one at a time") << 5 << 8 << 5;
    QTest::newRow("at the bound") << 300 << 300 << 300;
    // The 301st append drops 3 entries (a hundredth of 300) at once, leaving 298 below the bound.
    QTest::newRow("one over a large bound") << 300 << 301 << 298;
    // After the drop at 301 there is room again: 302 and 303 bring the count back to exactly 300.
    QTest::newRow("three over a large bound") << 300 << 303 << 300;
}

void TestCommLog::boundDropsTheOldest() {
    QFETCH(int, bound);
    QFETCH(int, appended);
    QFETCH(int, kept);
    CommLog log(bound);
    // linesDropped must stay silent while the log is within its bound, and must fire once the
    // bound is passed.
    QSignalSpy removed(&log, &CommLog::linesDropped);
    for (int i = 1; i <= appended; ++i)
        log.appendRaw(QString::number(i));
    QCOMPARE(static_cast<int>(log.lines().size()), kept);
    QVERIFY(static_cast<int>(log.lines().size()) <= bound);
    QCOMPARE(log.lines().back(), QString::number(appended));
    // The front is the oldest survivor; for 301 appends with 298 kept, that is "4".
    QCOMPARE(log.lines().front(), QString::number(appended - kept + 1));
    QCOMPARE(removed.isEmpty(), appended <= bound);
    // dropped() totals every removal over the log's life, for example 301 − 298 = 3.
    QCOMPARE(log.dropped(), qint64(appended - kept));
}

void TestCommLog::longLinesAreCutWithTheirLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << 20 << false;
    // The limit is inclusive: a line of exactly kMaxLineLength characters is kept whole.
    QTest::newRow("at the limit") << int(CommLog::kMaxLineLength) << false;
    QTest::newRow("one over") << int(CommLog::kMaxLineLength) + 1 << true;
    // A full receive buffer is longer than kMaxLineLength, so one unterminated buffer always ends
    // up cut.
    QTest::newRow("a serial buffer's worth") << int(ktr::SerialPort::kReceiveBufferSize) << true;
}

void TestCommLog::longLinesAreCutWithTheirLength() {
    QFETCH(int, length);
    QFETCH(bool, cut);
    CommLog log;
    const QString text(length, QLatin1Char('x'));
    log.appendRaw(text);
    const QString& kept = log.lines().back();
    if (!cut) {
        QCOMPARE(kept, text);
        return;
    }
    // A cut line keeps its first kMaxLineLength characters and adds the original length, so a line
    // of limit + 1 characters reports that full count.
    QCOMPARE(kept, text.left(CommLog::kMaxLineLength) +
                       QStringLiteral(" ... (%1 characters)").arg(length));
    // chars() counts what is stored, meaning the cut text with its suffix, not the original
    // length.
    QCOMPARE(log.chars(), kept.size());
}

// Noise without a line end reaches the log as runs of a full receive buffer, one "line" each:
// 20 MB of it keeps the log within its stated size.
void TestCommLog::noiseWithoutLineEndsStaysWithinTheSizeBound() {
    CommLog log;
    QByteArray noise(ktr::SerialPort::kReceiveBufferSize, Qt::Uninitialized);
    quint32 seed = 12345;
    qint64 fed = 0;
    qsizetype biggest = 0;
    // About 20 MiB goes in, fed in receive-buffer-sized chunks with no line end, as a flooded port
    // would deliver it.
    while (fed < 20 * 1024 * 1024) {
        for (char& c : noise) {
            // A linear congruential step from a fixed seed makes every run feed the same bytes.
            seed = seed * 1103515245u + 12345u;
            // 0x21 + (0..0x5d) spans 0x21 to 0x7e, all visible ASCII, so trimming removes nothing.
            c = char(0x21 + (seed >> 16) % 0x5e); // printable, so nothing is trimmed away
        }
        log.logLine(noise);
        fed += noise.size();
        // The held size is summed from the stored lines after every chunk, independently of the
        // log's own count.
        qsizetype held = 0;
        for (const QString& line : log.lines())
            held += line.size();
        biggest = std::max(biggest, held);
    }
    // The allowance is one cut line and its suffix on top of maxChars.
    QVERIFY2(biggest <= log.maxChars() + CommLog::kMaxLineLength + 40,
             qPrintable(QStringLiteral("%1 characters held").arg(biggest)));
    QVERIFY(log.approxBytes() <= log.maxBytes());
    // The last entry is one cut chunk, and the number in the suffix is the chunk's full length, so
    // this check ties kReceiveBufferSize to 8194.
    QVERIFY(log.lines().back().endsWith(QStringLiteral(" ... (8194 characters)")));
}

void TestCommLog::errorListAppendsAndClears() {
    CommLog log;
    QSignalSpy cleared(&log, &CommLog::errorsCleared);
    log.appendError(QStringLiteral("IBRD failed"));
    // Unlike logLine, appendError keeps leading blanks.
    log.appendError(QStringLiteral("   IBCNT=5"));
    QCOMPARE(log.errors(), (QStringList{"IBRD failed", "   IBCNT=5"}));
    log.clearErrors();
    QVERIFY(log.errors().isEmpty());
    // clearErrors emits errorsCleared exactly once.
    QCOMPARE(cleared.size(), 1);
    QVERIFY(log.lines().empty()); // the error list is apart from the log
}

QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
