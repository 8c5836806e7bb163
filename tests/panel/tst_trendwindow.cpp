// The trend window and the readings log through the real main window, against the simulated
// source on a pseudo-terminal: readings of the poll become CSV lines and plotted samples.
#include "PanelFixture.h"

#include "panel/MainWindow.h"
#include "panel/TrendChartView.h"
#include "panel/TrendWindow.h"
#include "trend/CsvFormat.h"

#include <QAction>
#include <QCheckBox>
#include <QLineSeries>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QValueAxis>

using namespace ktr;
using C = Control;

namespace {

struct Fixture : PanelFixture {
    explicit Fixture(int phases) : PanelFixture{2} {
        sim::SourceConfig config;
        config.phases = phases;
        config.options = sim::SourceConfig::defaultOptions(phases);
        source.setConfig(config);
        source.handle("OUTP,1\n", 0); // output on: readings are not all zero
        start();
        window.setSaveFileChooser(
            [this](QWidget*, const QString& caption, const QString&, const QString&) {
                asked << caption;
                return answer;
            });
        window.show();
    }
    QAction* action(const char* name) {
        auto* a = window.findChild<QAction*>(QLatin1String(name));
        if (!a)
            qFatal("no action %s", name);
        return a;
    }
    void click(Control c) {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(window.control(c)), Qt::LeftButton);
    }
    QList<QByteArray> fileLines() const {
        QFile f(answer);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeLast(); // after the last line end
        return lines;
    }

    sim::SourceModel& source = *sources.front();
    MainWindow window{panel, errors, settingsPath()};
    QString answer;
    QStringList asked;
};

} // namespace

class TestTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void readingsReachTheLogAndThePlot_data();
    void readingsReachTheLogAndThePlot();
    void logOnAFullDiskStopsWithAMessage();
    void pauseZoomAndPan();
    void everyPlotShownStillFitsTheScreen();
};

void TestTrendWindow::readingsReachTheLogAndThePlot_data() {
    QTest::addColumn<int>("phases");
    QTest::newRow("one phase") << 1;
    QTest::newRow("three phases") << 3;
}

void TestTrendWindow::readingsReachTheLogAndThePlot() {
    QFETCH(int, phases);
    Fixture f(phases);
    f.answer = f.home.file(QStringLiteral("readings.csv"));
    f.action("LogReadings1")->trigger();
    QCOMPARE(f.asked, QStringList{QStringLiteral("Log readings")});
    QVERIFY(f.action("LogReadings1")->isChecked());
    QVERIFY(f.panel.readings().logging());

    f.action("Trend1")->trigger();
    TrendWindow* trend = f.window.trendWindow();
    QVERIFY(trend);
    QVERIFY(trend->isVisible());
    QVERIFY(!trend->isModal());

    f.click(C::BitBtn7); // Connect
    QTRY_VERIFY_WITH_TIMEOUT(f.fileLines().size() >= 4, 30000);
    f.click(C::BitBtn8); // Disconnect
    f.action("LogReadings1")->trigger();
    QVERIFY(!f.action("LogReadings1")->isChecked());
    QVERIFY(!f.panel.readings().logging());

    // The header, then one line per complete set: the local time and every reading of every
    // phase as the source sent it, the same texts the fields show.
    const QList<QByteArray> lines = f.fileLines();
    QCOMPARE(lines[0] + '\n', CsvFormat::header(phases));
    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    const Control fields[] = {C::Edit1,  C::Edit2,  C::Edit5,  C::Edit6,  C::Edit7,  C::Edit8,
                              C::Edit9,  C::Edit24, C::Edit25, C::Edit26, C::Edit27, C::Edit28,
                              C::Edit29, C::Edit30, C::Edit31, C::Edit32, C::Edit33, C::Edit34,
                              C::Edit35, C::Edit36, C::Edit37};
    qint64 previous = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QVERIFY(lines[i].endsWith('\r'));
        const QList<QByteArray> cells = lines[i].chopped(1).split(',');
        QCOMPARE(cells.size(), 1 + 7 * phases);
        QVERIFY2(time.match(QString::fromLatin1(cells[0])).hasMatch(), cells[0].constData());
        const qint64 at = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs)
                              .toMSecsSinceEpoch();
        QVERIFY(at >= previous);
        previous = at;
        for (int c = 0; c < 7 * phases; ++c)
            QCOMPARE(ReplyHandler::fieldText(QString::fromLatin1(cells[1 + c])),
                     f.panel.model().text(fields[c]));
    }
    QVERIFY(lines[1].split(',')[1].toDouble() > 100); // the voltage of phase 1

    // The same sets are the plot's samples; the plots show every phase of the source.
    const SampleRing& ring = f.panel.readings().samples();
    QVERIFY(ring.size() >= lines.size() - 1);
    trend->redrawIfDue();
    TrendChartView* voltage = trend->chart(int(Quantity::Voltage));
    QVERIFY(voltage->isVisible());
    for (int p = 0; p < kMaxPhases; ++p)
        QCOMPARE(voltage->pointCount(p) > 0, p < phases);
    QVERIFY(voltage->valueAxis()->min() < 230 && voltage->valueAxis()->max() > 230);
    QVERIFY(!trend->chart(int(Quantity::PowerFactor))->isVisible());

    // After the disconnect the next sample starts a new line.
    f.click(C::BitBtn7);
    const qsizetype before = ring.size();
    QTRY_VERIFY_WITH_TIMEOUT(ring.size() > before, 30000);
    QVERIFY(ring.gapBefore(before));
    f.click(C::BitBtn8);
}

void TestTrendWindow::logOnAFullDiskStopsWithAMessage() {
    Fixture f(1);
    f.answer = QStringLiteral("/dev/full"); // every write: "No space left on device"
    f.action("LogReadings1")->trigger();
    QVERIFY(f.action("LogReadings1")->isChecked());
    f.click(C::BitBtn7);
    QTRY_VERIFY_WITH_TIMEOUT(!f.errors.messages.isEmpty(), 30000);
    f.click(C::BitBtn8);
    QVERIFY(!f.action("LogReadings1")->isChecked());
    QVERIFY(!f.panel.readings().logging());
    QCOMPARE(f.errors.messages.size(), 1);
    QVERIFY2(f.errors.messages[0].startsWith(QStringLiteral("Logging of readings stopped")),
             qPrintable(f.errors.messages[0]));

    // A file that cannot be made: the message, and the item stays off.
    f.answer = f.home.file(QStringLiteral("missing/readings.csv"));
    f.action("LogReadings1")->trigger();
    QVERIFY(!f.action("LogReadings1")->isChecked());
    QCOMPARE(f.errors.messages.size(), 2);
    // Cancelled: nothing.
    f.answer.clear();
    f.action("LogReadings1")->trigger();
    QVERIFY(!f.action("LogReadings1")->isChecked());
    QCOMPARE(f.errors.messages.size(), 2);
}

void TestTrendWindow::pauseZoomAndPan() {
    Fixture f(1);
    qint64 now = QDateTime(QDate(2026, 12, 14), QTime(12, 0)).toMSecsSinceEpoch();
    f.window.showTrendWindow();
    TrendWindow* trend = f.window.trendWindow();
    trend->setClock([&now] { return now; });
    trend->redrawIfDue();
    const int drawn = trend->redrawCount();
    QCOMPARE(trend->viewport().toMs(), now);
    QCOMPARE(trend->viewport().spanMs(), TrendViewport::kDefaultSpan.count());
    // Nothing new: no redraw. After a while the range moves on all the same.
    const qint64 idle = TrendWindow::kIdleScroll.count();
    now += idle - 1;
    trend->redrawIfDue();
    QCOMPARE(trend->redrawCount(), drawn);
    now += 1;
    trend->redrawIfDue();
    QCOMPARE(trend->redrawCount(), drawn + 1);
    QCOMPARE(trend->viewport().toMs(), now);

    auto* pause = trend->findChild<QPushButton*>(QStringLiteral("PauseButton"));
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    const qint64 frozen = now;
    now += 60'000;
    trend->redrawIfDue();
    QCOMPARE(trend->viewport().toMs(), frozen);

    // The wheel over a plot zooms in around the mouse; a drag pans.
    TrendChartView* chart = trend->chart(int(Quantity::Voltage));
    const QPoint centre = chart->chart()->plotArea().center().toPoint();
    QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart->viewport(), &wheel);
    QVERIFY(trend->viewport().spanMs() < TrendViewport::kDefaultSpan.count());
    trend->redrawIfDue();
    const qint64 to = trend->viewport().toMs();
    QTest::mousePress(chart->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QMouseEvent move(QEvent::MouseMove, centre + QPoint(100, 0), chart->mapToGlobal(centre),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart->viewport(), &move);
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(100, 0));
    QVERIFY(trend->viewport().toMs() < to); // dragged right: earlier times come into view

    // Shift and the wheel zoom the value axis; "Autoscale" fits it again.
    QWheelEvent valueWheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart->viewport(), &valueWheel);
    QVERIFY(!chart->autoscale());
    QTest::mouseClick(trend->findChild<QPushButton*>(QStringLiteral("AutoscaleButton")),
                      Qt::LeftButton);
    QVERIFY(chart->autoscale());

    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(trend->viewport().following());
    trend->redrawIfDue();
    QCOMPARE(trend->viewport().toMs(), now);

    // Another reading chosen: its plot appears.
    auto* pf = trend->findChild<QCheckBox*>(QStringLiteral("ShowPF"));
    QVERIFY(!trend->chart(int(Quantity::PowerFactor))->isVisible());
    pf->click();
    QVERIFY(trend->chart(int(Quantity::PowerFactor))->isVisible());
}

// All seven plots at once: the window's least size stays that of one screen's worth (the plots
// scroll), so the last plot and the hint stay reachable; and the window opens on the screen.
void TestTrendWindow::everyPlotShownStillFitsTheScreen() {
    Fixture f(3);
    f.window.showTrendWindow();
    TrendWindow* trend = f.window.trendWindow();
    for (QCheckBox* box : trend->findChildren<QCheckBox*>())
        box->setChecked(true);
    QCoreApplication::processEvents();
    QVERIFY(trend->minimumSizeHint().height() < 600);
    QVERIFY(trend->minimumSize().height() < 600);
    // Each plot keeps its least height and can be scrolled to.
    auto* area = trend->findChild<QScrollArea*>(QStringLiteral("PlotArea"));
    QVERIFY(area);
    const QList<TrendChartView*> charts = area->widget()->findChildren<TrendChartView*>();
    QCOMPARE(charts.size(), 7);
    for (TrendChartView* chart : charts)
        QVERIFY(chart->isVisible());
    QVERIFY(area->widget()->minimumSizeHint().height() >= 7 * 150);
    // It opens on the screen, beside the main window where there is room.
    const QRect room = f.window.screen()->availableGeometry();
    const QRect frame = trend->frameGeometry();
    QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
}

QTEST_MAIN(TestTrendWindow)
#include "tst_trendwindow.moc"
