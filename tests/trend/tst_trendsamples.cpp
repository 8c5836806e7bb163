// The trend's data without windows: sets of a poll cycle, the sample ring, its reduction to the
// plot's width and the visible time range.
#include "trend/Decimator.h"
#include "trend/ReadingRecorder.h"
#include "trend/ReadingSetAssembler.h"
#include "trend/SampleRing.h"
#include "trend/TrendViewport.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace ktr;

namespace {

// Marks a missing value, both in the ring's columns and in the samples notation.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Samples of one column written as "t:v" separated by blanks; "|" marks a gap before the next
// sample and "n" a missing value ("30:n"). Decimated segments use the same notation, one "|"
// between segments.
void fill(SampleRing& ring, const QString& samples, int column) {
    // Each token fills only the given column; every other column of that sample stays NaN.
    for (const QString& token : samples.split(u' ', Qt::SkipEmptyParts)) {
        if (token == u"|") {
            // The mark applies to the next sample appended.
            ring.markGap();
            continue;
        }
        const QStringList tv = token.split(u':');
        SampleRing::Values values;
        values.fill(kNaN);
        values[column] = tv[1] == u"n" ? kNaN : tv[1].toFloat();
        ring.append(tv[0].toLongLong(), values);
    }
}

// Prints segments in the samples notation: x cut to whole milliseconds, segments separated by " |
// ".
QString text(const QList<Decimator::Segment>& segments) {
    QStringList parts;
    for (const Decimator::Segment& s : segments) {
        QStringList points;
        for (const QPointF& p : s)
            points << QStringLiteral("%1:%2").arg(qint64(p.x())).arg(p.y());
        parts << points.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

// Index 0 is the oldest sample still kept, as the wrapped rows show.
QString ringText(const SampleRing& ring, int column) {
    QStringList out;
    for (qsizetype i = 0; i < ring.size(); ++i)
        out << QStringLiteral("%1%2:%3")
                   .arg(ring.gapBefore(i) ? QStringLiteral("| ") : QString())
                   .arg(ring.time(i))
                   .arg(std::isnan(ring.value(i, column)) ? QStringLiteral("n")
                                                          : QString::number(ring.value(i, column)));
    return out.join(u' ');
}

// Feeds the readings of one cycle as the reply handler would: every column of every phase, with
// the text "<column>.5".
void feedCycle(ReadingRecorder& recorder, int phases) {
    for (int p = 0; p < phases; ++p)
        for (const QuantityInfo& q : kQuantities)
            recorder.addReading(p, q.quantity,
                                QStringLiteral("%1.5").arg(readingColumn(p, q.quantity)), phases);
}

} // namespace

class TestTrendSamples : public QObject {
    Q_OBJECT
private slots:
    void ringKeepsTheNewest_data();
    void ringKeepsTheNewest();
    void ringFindsTimes();
    void decimation_data();
    void decimation();
    void decimationOfADayStaysWithinThePixels();
    void assembler_data();
    void assembler();
    void recorderStoresOneAndThreePhases();
    void viewport();
    void autoscale_data();
    void autoscale();
};

void TestTrendSamples::ringKeepsTheNewest_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("samples");
    QTest::addColumn<QString>("kept");
    QTest::newRow("not full") << 4 << "1:1 2:2 3:3"
                              << "1:1 2:2 3:3";
    QTest::newRow("exactly full") << 3 << "1:1 2:2 3:3"
                                  << "1:1 2:2 3:3";
    // With capacity 3, a fourth sample drops the oldest, sample 1.
    QTest::newRow("wrapped once") << 3 << "1:1 2:2 3:3 4:4"
                                  << "2:2 3:3 4:4";
    QTest::newRow("wrapped twice over") << 2 << "1:1 2:2 3:3 4:4 5:5 6:6 7:7"
                                        << "6:6 7:7";
    QTest::newRow("gap kept across the wrap") << 3 << "1:1 2:2 | 3:3 4:4"
                                              << "2:2 | 3:3 4:4";
    // The gap belonged to sample 2; once 2 is dropped, no mark remains before 3.
    QTest::newRow("gap mark leaves with its sample") << 2 << "1:1 | 2:2 3:3 4:4"
                                                     << "3:3 4:4";
    // A time earlier than the newest is raised to it: 5 after 10 is stored as 10, so times never
    // decrease.
    QTest::newRow("clock set back") << 4 << "10:1 5:2 12:3"
                                    << "10:1 10:2 12:3";
    QTest::newRow("missing value") << 4 << "1:1 2:n 3:3"
                                   << "1:1 2:n 3:3";
}

void TestTrendSamples::ringKeepsTheNewest() {
    QFETCH(int, capacity);
    QFETCH(QString, samples);
    QFETCH(QString, kept);
    SampleRing ring(capacity);
    fill(ring, samples, 4);
    QCOMPARE(ringText(ring, 4), kept);
    QVERIFY(ring.size() <= capacity);
}

void TestTrendSamples::ringFindsTimes() {
    SampleRing ring(4);
    // Times 10 and 20 are overwritten; index 0 now holds 30.
    fill(ring, "10:0 20:0 30:0 40:0 50:0 60:0", 0); // wrapped: 30 40 50 60
    // lowerBound gives the index of the first kept sample at or after the time: 31 finds 40 at
    // index 1, 61 finds none and returns 4, the size.
    QCOMPARE(ring.lowerBound(0), 0);
    QCOMPARE(ring.lowerBound(30), 0);
    QCOMPARE(ring.lowerBound(31), 1);
    QCOMPARE(ring.lowerBound(60), 3);
    QCOMPARE(ring.lowerBound(61), 4);
    // A day of the fastest cycle fits, and what that costs when full.
    QVERIFY(SampleRing::kDayCapacity * SampleRing::kFastestCycleMs >= 24 * 3600 * 1000);
    // Each sample costs 8 bytes of time, 4 bytes per float column and one byte more.
    QCOMPARE(SampleRing().fullMemoryBytes(),
             SampleRing::kDayCapacity * (8 + 4 * kReadingColumns + 1));
}

void TestTrendSamples::decimation_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("samples");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("segments");
    QTest::newRow("fewer samples than pixels")
        << 100 << "0:1 10:2 20:3" << 0LL << 20LL << 20 << "0:1 10:2 20:3";
    // In one pixel the first (0:5), highest (1:9), lowest (2:1) and last (4:6) are kept in time
    // order; 3:7 is dropped.
    QTest::newRow("one pixel: first, lowest, highest, last")
        << 100 << "0:5 1:9 2:1 3:7 4:6" << 0LL << 4LL << 1 << "0:5 1:9 2:1 4:6";
    // Here the first is also the lowest and the last also the highest, so two points remain.
    QTest::newRow("lowest first, highest last")
        << 100 << "0:1 1:5 2:9" << 0LL << 2LL << 1 << "0:1 2:9";
    // Over 0 to 20 in two pixels: the first pixel keeps 0:1, 1:3 and 3:2; the second keeps 10:8,
    // 11:0 and 19:4.
    QTest::newRow("two pixels") << 100 << "0:1 1:3 2:2 3:2 10:8 11:0 12:5 19:4" << 0LL << 20LL << 2
                                << "0:1 1:3 3:2 10:8 11:0 19:4";
    // The neighbours 10 and 30 just outside 15 to 25 are included so the line reaches the plot's
    // edges.
    QTest::newRow("one sample either side of the range")
        << 100 << "0:1 10:2 20:3 30:4 40:5" << 15LL << 25LL << 10 << "10:2 20:3 30:4";
    QTest::newRow("nothing inside, neighbours still drawn")
        << 100 << "0:1 100:2" << 40LL << 60LL << 10 << "0:1 100:2";
    QTest::newRow("gap while disconnected")
        << 100 << "0:1 10:2 | 50:3 60:4" << 0LL << 60LL << 60 << "0:1 10:2 | 50:3 60:4";
    QTest::newRow("gap inside one pixel")
        << 100 << "0:1 1:2 | 2:3 3:4" << 0LL << 4LL << 1 << "0:1 1:2 | 2:3 3:4";
    // A step of 10000 ms stays joined while one of 10001 ms splits the line with no gap mark.
    QTest::newRow("sets lost for a while") << 100 << "0:1 10000:2 20001:3 21000:4" << 0LL << 21000LL
                                           << 21000 << "0:1 10000:2 | 20001:3 21000:4";
    // A NaN value ends a segment and is not drawn.
    QTest::newRow("missing values break the line")
        << 100 << "0:1 10:n 20:3 30:4" << 0LL << 30LL << 30 << "0:1 | 20:3 30:4";
    QTest::newRow("column never measured") << 100 << "0:n 10:n" << 0LL << 10LL << 10 << "";
    QTest::newRow("after wrap-around only the kept samples")
        << 3 << "0:1 10:2 20:3 30:4 40:5" << 0LL << 40LL << 40 << "20:3 30:4 40:5";
    QTest::newRow("empty range") << 100 << "0:1 10:2" << 10LL << 10LL << 10 << "";
}

void TestTrendSamples::decimation() {
    QFETCH(int, capacity);
    QFETCH(QString, samples);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, pixels);
    QFETCH(QString, segments);
    // Each case runs on column 0 and on the third phase's crest factor column, checking both ends
    // of the column range.
    for (int column : {0, readingColumn(2, Quantity::CrestFactor)}) {
        SampleRing ring(capacity);
        fill(ring, samples, column);
        QCOMPARE(text(Decimator::decimate(ring, column, from, to, pixels)), segments);
        // The other columns of these samples hold nothing.
        QVERIFY(Decimator::decimate(ring, column == 0 ? 1 : 0, from, to, pixels).isEmpty());
    }
}

void TestTrendSamples::decimationOfADayStaysWithinThePixels() {
    SampleRing ring;
    SampleRing::Values values;
    values.fill(0);
    // A thousand samples past capacity make the ring wrap; values cycle from 0 to 96.
    for (qsizetype i = 0; i < ring.capacity() + 1000; ++i) {
        values[0] = float(i % 97);
        ring.append(i * SampleRing::kFastestCycleMs, values);
    }
    QCOMPARE(ring.size(), ring.capacity());
    const int pixels = 800;
    const QList<Decimator::Segment> segments =
        Decimator::decimate(ring, 0, ring.time(0), ring.time(ring.size() - 1), pixels);
    QCOMPARE(segments.size(), 1);
    // At most four points per pixel, with one pixel more for the range's end.
    QVERIFY(segments[0].size() <= 4 * (pixels + 1));
    // Peaks survive: every pixel holds enough samples to reach 0 and 96.
    const auto [lo, hi] =
        std::minmax_element(segments[0].begin(), segments[0].end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    QCOMPARE(lo->y(), 0.0);
    QCOMPARE(hi->y(), 96.0);
    // x must rise strictly, so no pixel's points come out of time order.
    for (qsizetype i = 1; i < segments[0].size(); ++i)
        QVERIFY(segments[0][i].x() > segments[0][i - 1].x());
}

void TestTrendSamples::assembler_data() {
    // Readings as "phase.quantity" (both from 1), "x" for an interruption; the sets completed.
    QTest::addColumn<int>("phases");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<int>("sets");
    QTest::newRow("one phase") << 1 << "1.1 1.2 1.3 1.4 1.5 1.6 1.7" << 1;
    QTest::newRow("two cycles") << 1 << "1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.1 1.2 1.3 1.4 1.5 1.6 1.7"
                                << 2;
    QTest::newRow("three phases")
        << 3
        << "1.1 1.2 1.3 1.4 1.5 1.6 1.7 2.1 2.2 2.3 2.4 2.5 2.6 2.7 3.1 3.2 3.3 3.4 3.5 3.6 3.7"
        << 1;
    QTest::newRow("three phases, third missing")
        << 3 << "1.1 1.2 1.3 1.4 1.5 1.6 1.7 2.1 2.2 2.3 2.4 2.5 2.6 2.7" << 0;
    QTest::newRow("a reply lost") << 1 << "1.1 1.2 1.4 1.5 1.6 1.7" << 0;
    QTest::newRow("joined after the cycle began") << 1 << "1.3 1.4 1.5 1.6 1.7" << 0;
    // Quantity 2 arriving twice spoils the cycle, so no set completes.
    QTest::newRow("a late reply repeats one") << 1 << "1.1 1.2 1.2 1.3 1.4 1.5 1.6 1.7" << 0;
    // A first quantity after the third starts the cycle over; the second run completes one set.
    QTest::newRow("cycle restarted") << 1 << "1.1 1.2 1.3 1.1 1.2 1.3 1.4 1.5 1.6 1.7" << 1;
    // An interruption drops the partial set; the readings after it cannot complete one on their
    // own.
    QTest::newRow("interrupted") << 1 << "1.1 1.2 1.3 x 1.4 1.5 1.6 1.7" << 0;
    QTest::newRow("after the interruption") << 1 << "1.1 1.2 x 1.1 1.2 1.3 1.4 1.5 1.6 1.7" << 1;
}

void TestTrendSamples::assembler() {
    QFETCH(int, phases);
    QFETCH(QString, readings);
    QFETCH(int, sets);
    ReadingSetAssembler assembler;
    int complete = 0;
    qint64 now = 1000;
    for (const QString& r : readings.split(u' ')) {
        if (r == u"x") {
            assembler.interrupt();
            continue;
        }
        // Both parts are written from 1 and become 0-based phase and quantity.
        const int phase = r.section(u'.', 0, 0).toInt() - 1;
        const auto q = Quantity(r.section(u'.', 1, 1).toInt() - 1);
        // Each reading comes one millisecond after the previous, so the set's time is that of its
        // last reading.
        if (const auto set = assembler.add(phase, q, r, phases, ++now)) {
            ++complete;
            QCOMPARE(set->phases, phases);
            QCOMPARE(set->timeMs, now); // the moment the last reading came in
            // The last column holds its reading's own text, "3.7" for three phases.
            QCOMPARE(set->texts[readingColumn(phases - 1, Quantity::CrestFactor)],
                     QStringLiteral("%1.7").arg(phases));
        }
    }
    QCOMPARE(complete, sets);
}

void TestTrendSamples::recorderStoresOneAndThreePhases() {
    ReadingRecorder recorder;
    qint64 now = 5000;
    recorder.setClock([&now] { return now; });
    QSignalSpy completed(&recorder, &ReadingRecorder::setCompleted);

    feedCycle(recorder, 1);
    now = 6000;
    // interrupt marks a gap before the next stored set.
    recorder.interrupt();
    feedCycle(recorder, 3);
    // The phase count changes within a cycle (another source): that set is dropped.
    for (const QuantityInfo& q : kQuantities)
        recorder.addReading(0, q.quantity, QStringLiteral("1"),
                            q.quantity == Quantity::Voltage ? 3 : 1);

    QCOMPARE(completed.size(), 2);
    const SampleRing& ring = recorder.samples();
    QCOMPARE(ring.size(), 2);
    // phases reports the last stored set's count, three.
    QCOMPARE(recorder.phases(), 3);
    QCOMPARE(ring.time(0), 5000);
    QCOMPARE(ring.time(1), 6000);
    QVERIFY(ring.gapBefore(1));
    for (int c = 0; c < kReadingColumns; ++c) {
        QCOMPARE(ring.value(1, c), float(c) + 0.5f);
        // The one-phase set fills only the first kQuantityCount columns; the rest are NaN.
        if (c < kQuantityCount)
            QCOMPARE(ring.value(0, c), float(c) + 0.5f);
        else
            QVERIFY(std::isnan(ring.value(0, c)));
    }
}

void TestTrendSamples::viewport() {
    TrendViewport view;
    const qint64 span = TrendViewport::kDefaultSpan.count();
    // follow puts the right edge at the given moment with the default span behind it.
    view.follow(1'000'000);
    QCOMPARE(view.toMs(), 1'000'000);
    QCOMPARE(view.fromMs(), 1'000'000 - span);

    // Zooming while following keeps the right edge at the newest moment.
    view.zoom(0.5, 0);
    QVERIFY(view.following());
    QCOMPARE(view.toMs(), 1'000'000);
    QCOMPARE(view.spanMs(), span / 2);

    // Panning pauses; following no longer moves the range.
    view.pan(-100'000);
    QVERIFY(!view.following());
    view.follow(2'000'000);
    QCOMPARE(view.toMs(), 900'000);

    // Zooming while paused keeps the anchor's place on screen.
    const qint64 anchor = view.fromMs() + view.spanMs() / 4;
    view.zoom(2.0, anchor);
    QCOMPARE(view.spanMs(), span);
    QCOMPARE(view.fromMs() + view.spanMs() / 4, anchor);

    // Bounds of the span.
    view.zoom(1e-9, anchor);
    QCOMPARE(view.spanMs(), TrendViewport::kMinSpan.count());
    view.zoom(1e9, anchor);
    QCOMPARE(view.spanMs(), TrendViewport::kMaxSpan.count());

    view.resume(3'000'000);
    QVERIFY(view.following());
    QCOMPARE(view.toMs(), 3'000'000);
}

void TestTrendSamples::autoscale_data() {
    QTest::addColumn<QString>("segments");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // With no points the range is 0 to 1.
    QTest::newRow("none") << "" << 0.0 << 1.0;
    // Points in every segment count: 100 to 300 spans 200, padded by 5 % (10) to 90 and 310.
    QTest::newRow("spread") << "0:100 1:300 | 2:200" << 90.0 << 310.0;
    // A flat line at 230 gets 10 % of its value, 23, on each side: 207 to 253.
    QTest::newRow("flat") << "0:230 1:230" << 207.0 << 253.0;
    QTest::newRow("flat zero") << "0:0" << -1.0 << 1.0;
    // The range 20 from -30 to -10 gets 1 on each side: -31 to -9.
    QTest::newRow("negative") << "0:-10 1:-30" << -31.0 << -9.0;
}

void TestTrendSamples::autoscale() {
    QFETCH(QString, segments);
    QFETCH(double, low);
    QFETCH(double, high);
    QList<Decimator::Segment> parsed;
    // The same notation as fill, with x and y read as doubles.
    for (const QString& part : segments.split(u'|', Qt::SkipEmptyParts)) {
        Decimator::Segment s;
        for (const QString& tv : part.split(u' ', Qt::SkipEmptyParts))
            s.append(QPointF(tv.section(u':', 0, 0).toDouble(), tv.section(u':', 1, 1).toDouble()));
        parsed.append(s);
    }
    const auto [lo, hi] = TrendViewport::autoscale(parsed);
    QCOMPARE(lo, low);
    QCOMPARE(hi, high);
}

// The trend's data needs no widgets, so no QApplication is created.
QTEST_GUILESS_MAIN(TestTrendSamples)
#include "tst_trendsamples.moc"
