/*
 * Draws one quantity of every phase against time, keeping per phase a pool of line series, one per
 * unbroken run of samples that Decimator returns. The pool is grown on demand and reused between
 * redraws, so plot() only refills or empties series. plot() reduces the ring to the plot's pixel
 * width, hides the legend entry of each absent phase, then sets the value range before the time
 * range. Wheel and drag without Shift are emitted as zoom and pan requests for the window to apply
 * to every plot. With Shift they change this plot's value axis directly, switch autoscale off and
 * emit valueRangeChanged.
 */
#include "panel/TrendChartView.h"

#include "trend/Decimator.h"
#include "trend/SampleRing.h"
#include "trend/TrendViewport.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ktr {

namespace {

// Indexed by phase (0 to kMaxPhases - 1); segmentSeries gives each new series of a phase this pen
// colour.
const QColor kPhaseColours[kMaxPhases] = {QColor(0xc0, 0x30, 0x30), QColor(0x20, 0x80, 0x20),
                                          QColor(0x20, 0x50, 0xc0)};
// One wheel notch zooms by this factor.
constexpr double kWheelZoom = 0.8;

} // namespace

TrendChartView::TrendChartView(const QuantityInfo& quantity, QWidget* parent)
    : QChartView(parent), quantity_(quantity.quantity), timeAxis_(new QDateTimeAxis),
      valueAxis_(new QValueAxis) {
    setObjectName(QStringLiteral("Trend") + QString::fromLatin1(quantity.symbol));
    auto* chart = new QChart;
    chart->setTitle(*quantity.unit
                        ? QStringLiteral("%1 [%2]").arg(QString::fromLatin1(quantity.title),
                                                        QString::fromLatin1(quantity.unit))
                        : QString::fromLatin1(quantity.title));
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->legend()->setAlignment(Qt::AlignRight);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTickCount(7);
    setChart(chart);
    // A time axis that starts out with an empty range (the epoch's first millisecond) is never
    // laid out or drawn, whatever range it gets later.
    const QDateTime now = QDateTime::currentDateTime();
    // The range spans kDefaultSpan and ends now; plot() replaces it on the first redraw.
    timeAxis_->setRange(now.addMSecs(-TrendViewport::kDefaultSpan.count()), now);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false); // cheaper, and sharp at one pixel
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    // Tall enough for the value axis's labels (up to six after autoscale) in the desktop's font:
    // below that they collide and the axis shows only dots.
    setMinimumHeight(std::max(150, 6 * (QFontMetrics(valueAxis_->labelsFont()).height() + 6) + 80));
    // Each phase gets its first series here, so its legend entry exists from the start and
    // pool.first() in plot() always has a series.
    for (int p = 0; p < kMaxPhases; ++p)
        segmentSeries(p, 0);
}

// Appends series until the pool has one at `index`, then returns it. A request for index 2 on a
// pool of one adds two series; an index already present adds none. Each new series is added to the
// chart and attached to both axes, so the constructor must set the chart and axes before the first
// call.
QLineSeries* TrendChartView::segmentSeries(int phase, int index) {
    QList<QLineSeries*>& pool = segments_[phase];
    while (pool.size() <= index) {
        auto* series = new QLineSeries;
        series->setName(QStringLiteral("Phase %1").arg(phase + 1));
        QPen pen(kPhaseColours[phase]);
        pen.setWidth(1);
        series->setPen(pen);
        chart()->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(valueAxis_);
        // Only the first run of each phase shows in the legend.
        if (!pool.isEmpty())
            for (QLegendMarker* marker : chart()->legend()->markers(series))
                marker->setVisible(false);
        pool.append(series);
    }
    return pool[index];
}

int TrendChartView::plotWidth() const {
    return qMax(1, int(chart()->plotArea().width()));
}

void TrendChartView::plot(const SampleRing& ring, int phases, qint64 fromMs, qint64 toMs) {
    QList<Decimator::Segment> all;
    // Read once per redraw; every phase is reduced to the same number of pixels.
    const int width = plotWidth();
    for (int p = 0; p < kMaxPhases; ++p) {
        QList<Decimator::Segment> segments;
        // A phase beyond `phases` gets no segments, so the loop below empties all of its series.
        if (p < phases)
            segments = Decimator::decimate(ring, readingColumn(p, quantity_), fromMs, toMs, width);
        QList<QLineSeries*>& pool = segments_[p];
        for (int i = 0; i < segments.size(); ++i)
            segmentSeries(p, i)->replace(segments[i]);
        // Series left over from a redraw that had more runs are emptied but kept for reuse; an
        // empty series is not touched.
        for (qsizetype i = segments.size(); i < pool.size(); ++i)
            if (pool[i]->count() > 0)
                pool[i]->clear();
        // A phase the source does not have leaves the legend.
        for (QLegendMarker* marker : chart()->legend()->markers(pool.first()))
            marker->setVisible(p < phases);
        all += segments;
    }
    if (autoscale_) {
        // The range is taken over the segments of all phases together, so the phases share one
        // scale.
        const auto [lo, hi] = TrendViewport::autoscale(all);
        valueAxis_->setRange(lo, hi);
        valueAxis_->applyNiceNumbers(); // ticks at round values, the range widened to them
    }
    // The time range last: setting the value range hands each series' own time range back to
    // the shared time axis, which would undo it.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(fromMs),
                        QDateTime::fromMSecsSinceEpoch(toMs));
}

int TrendChartView::pointCount(int phase) const {
    int n = 0;
    for (const QLineSeries* s : segments_[phase])
        n += s->count();
    return n;
}

void TrendChartView::setAutoscale(bool on) {
    if (autoscale_ == on)
        return;
    autoscale_ = on;
    emit valueRangeChanged();
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units. One notch forward gives a factor of 0.8 (zoom in); one
    // notch back gives 0.8^-1 = 1.25 (zoom out).
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const double factor = std::pow(kWheelZoom, notches);
    const QPointF value = chart()->mapToValue(event->position());
    if (event->modifiers() & Qt::ShiftModifier) {
        const double lo = valueAxis_->min();
        const double hi = valueAxis_->max();
        // The value under the mouse stays in place: for a range of 0 to 100, the mouse at 40 and a
        // factor of 0.8, the new range is 8 to 88.
        valueAxis_->setRange(value.y() - (value.y() - lo) * factor,
                             value.y() + (hi - value.y()) * factor);
        autoscale_ = false;
        emit valueRangeChanged();
    } else {
        emit zoomRequested(factor, qint64(value.x()));
    }
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const QPointF now = event->position();
    const QRectF area = chart()->plotArea();
    const double dx = now.x() - dragFrom_.x();
    const double dy = now.y() - dragFrom_.y();
    // Moving the start point with each event makes every delta count from the previous event, not
    // from the press.
    dragFrom_ = now;
    if (event->modifiers() & Qt::ShiftModifier) {
        if (area.height() > 0 && dy != 0) {
            // Pixels are converted to value units. For a range of 0 to 100, a plot 200 pixels high
            // and dy = 10, the shift is 5 and the range becomes 5 to 105.
            const double shift = dy * (valueAxis_->max() - valueAxis_->min()) / area.height();
            valueAxis_->setRange(valueAxis_->min() + shift, valueAxis_->max() + shift);
            autoscale_ = false;
            emit valueRangeChanged();
        }
    } else if (area.width() > 0 && dx != 0) {
        const double span =
            double(timeAxis_->max().toMSecsSinceEpoch() - timeAxis_->min().toMSecsSinceEpoch());
        // The negative sign makes the plot follow the mouse. For a 60 s span, a plot 600 pixels
        // wide and a drag of 30 pixels to the right, the request is -3000 ms, which shows earlier
        // times.
        emit panRequested(qint64(std::llround(-dx * span / area.width())));
    }
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

// Any double click turns autoscale on; setAutoscale emits valueRangeChanged only when autoscale
// was off.
void TrendChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    setAutoscale(true);
    event->accept();
}

} // namespace ktr
