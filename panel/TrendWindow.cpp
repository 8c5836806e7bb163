/*
 * Shows one TrendChartView per quantity in a scrolled column, with a check box per quantity to
 * show or hide it, a range caption, and Pause and Autoscale buttons. All plots share one
 * TrendViewport: zoom and pan requests from any plot change it and mark the view dirty. A timer
 * runs only while the window is shown and calls redrawIfDue. That method redraws the visible plots
 * only when needed: the view is dirty, a plot width changed, new samples arrived while following,
 * or kIdleScroll has passed while following. The captions are refreshed after each change of the
 * viewport.
 */
#include "panel/TrendWindow.h"

#include "panel/TrendChartView.h"
#include "trend/ReadingRecorder.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ktr {

namespace {

// The plots shown when the window first opens.
bool shownAtStart(Quantity q) {
    return q == Quantity::Voltage || q == Quantity::Current || q == Quantity::Power;
}

// Truncates to whole seconds: 3725000 ms gives "1 h 2 min", 90000 gives "1 min 30 s", 120000 gives
// "2 min" and 999 gives "0 s".
QString spanText(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
    if (s >= 60)
        return s % 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60)
                      : QStringLiteral("%1 min").arg(s / 60);
    return QStringLiteral("%1 s").arg(s);
}

} // namespace

TrendWindow::TrendWindow(const ReadingRecorder& readings, QWidget* parent)
    : QWidget(parent, Qt::Window), readings_(readings),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(QStringLiteral("Trend"));
    resize(900, 720);

    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    for (const QuantityInfo& q : kQuantities) {
        auto* box = new QCheckBox(QString::fromLatin1(q.symbol), this);
        box->setObjectName(QStringLiteral("Show") + QString::fromLatin1(q.symbol));
        box->setToolTip(QString::fromLatin1(q.title));
        box->setChecked(shownAtStart(q.quantity));
        controls->addWidget(box);
        choices_.append(box);
    }
    controls->addStretch(1);
    range_ = new QLabel(this);
    range_->setObjectName(QStringLiteral("RangeLabel"));
    controls->addWidget(range_);
    pause_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("PauseButton"));
    pause_->setAutoDefault(false);
    autoscale_ = new QPushButton(QStringLiteral("Autoscale"), this);
    autoscale_->setObjectName(QStringLiteral("AutoscaleButton"));
    autoscale_->setAutoDefault(false);
    controls->addWidget(pause_);
    controls->addWidget(autoscale_);
    layout->addLayout(controls);

    // The plots share the height in a scrolled area: all seven at their least height are taller
    // than a screen, and the window must never outgrow it (the last plot and the hint would be
    // out of reach).
    auto* plots = new QWidget;
    auto* plotLayout = new QVBoxLayout(plots);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    auto* plotArea = new QScrollArea(this);
    plotArea->setObjectName(QStringLiteral("PlotArea"));
    plotArea->setFrameShape(QFrame::NoFrame);
    plotArea->setWidgetResizable(true);
    plotArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // charts_, choices_ and drawnWidth_ are all indexed by the position in kQuantities; each check
    // box's lambda is tied to the chart built at the same index.
    for (int i = 0; i < kQuantityCount; ++i) {
        auto* chart = new TrendChartView(kQuantities[i], plots);
        chart->setVisible(choices_[i]->isChecked());
        plotLayout->addWidget(chart, 1);
        charts_.append(chart);
        connect(chart, &TrendChartView::zoomRequested, this, &TrendWindow::zoom);
        connect(chart, &TrendChartView::panRequested, this, &TrendWindow::pan);
        connect(chart, &TrendChartView::valueRangeChanged, this, &TrendWindow::viewChanged);
        connect(choices_[i], &QCheckBox::toggled, this, [this, chart](bool on) {
            chart->setVisible(on);
            viewChanged();
        });
    }
    plotArea->setWidget(plots);
    layout->addWidget(plotArea, 1);
    auto* hint = new QLabel(QStringLiteral("Wheel: zoom time \u2022 Drag: pan time \u2022 "
                                           "Shift: value axis \u2022 Double click: autoscale"),
                            this);
    hint->setObjectName(QStringLiteral("HintLabel"));
    hint->setEnabled(false);
    layout->addWidget(hint);

    connect(pause_, &QPushButton::clicked, this, &TrendWindow::PauseClick);
    connect(autoscale_, &QPushButton::clicked, this, &TrendWindow::AutoscaleClick);

    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawInterval);
    connect(timer_, &QTimer::timeout, this, &TrendWindow::redrawIfDue);
    updateCaptions();
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer stops while the window is hidden, so a redraw is forced at the first tick after it
    // is shown again.
    dirty_ = true;
    timer_->start();
}

void TrendWindow::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void TrendWindow::redrawIfDue() {
    const qint64 now = clock_();
    const SampleRing& ring = readings_.samples();
    const bool newSamples = ring.revision() != drawnRevision_;
    // While following, a redraw happens at least every kIdleScroll even without new samples, so
    // the time axis keeps moving.
    const bool idleScroll = viewport_.following() && now - drawnAtMs_ >= kIdleScroll.count();
    bool resized = false;
    // Only visible plots are checked; a hidden plot's width does not matter until it is shown, and
    // its toggle marks the view dirty then.
    for (int i = 0; i < kQuantityCount; ++i)
        if (charts_[i]->isVisible() && charts_[i]->plotWidth() != drawnWidth_[i])
            resized = true;
    // When paused, new samples alone do not redraw; only a view change, a resize or a dirty flag
    // does.
    if (!dirty_ && !resized && !(viewport_.following() && newSamples) && !idleScroll)
        return;

    // The viewport is given the current time before its range is read for the plots.
    viewport_.follow(now);
    for (int i = 0; i < kQuantityCount; ++i) {
        if (!charts_[i]->isVisible())
            continue;
        charts_[i]->plot(ring, readings_.phases(), viewport_.fromMs(), viewport_.toMs());
        drawnWidth_[i] = charts_[i]->plotWidth();
    }
    dirty_ = false;
    // Recording the drawn revision and time keeps later ticks from redrawing until something
    // changes.
    drawnRevision_ = ring.revision();
    drawnAtMs_ = now;
    ++redraws_;
    updateCaptions();
}

void TrendWindow::PauseClick() {
    // The button toggles between following and a frozen range; resuming passes the current time to
    // the viewport.
    if (viewport_.following())
        viewport_.pause();
    else
        viewport_.resume(clock_());
    viewChanged();
}

void TrendWindow::AutoscaleClick() {
    // setAutoscale emits a signal only for charts where autoscale was off; viewChanged marks the
    // view dirty in every case.
    for (TrendChartView* chart : charts_)
        chart->setAutoscale(true);
    viewChanged();
}

void TrendWindow::zoom(double factor, qint64 anchorMs) {
    viewport_.zoom(factor, anchorMs);
    viewChanged();
}

void TrendWindow::pan(qint64 deltaMs) {
    viewport_.pan(deltaMs);
    viewChanged();
}

void TrendWindow::viewChanged() {
    dirty_ = true;
    updateCaptions();
}

void TrendWindow::updateCaptions() {
    // The button names the action it would take, so it reads "Resume" while paused.
    pause_->setText(viewport_.following() ? QStringLiteral("Pause") : QStringLiteral("Resume"));
    if (viewport_.following()) {
        range_->setText(QStringLiteral("Last %1").arg(spanText(viewport_.spanMs())));
    } else {
        const auto at = [](qint64 ms) {
            return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
        };
        range_->setText(
            QStringLiteral("Paused: %1 \u2013 %2 (%3)")
                .arg(at(viewport_.fromMs()), at(viewport_.toMs()), spanText(viewport_.spanMs())));
    }
}

} // namespace ktr
