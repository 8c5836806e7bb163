#pragma once

#include "trend/ReadingSet.h"

#include <QChartView>
#include <QList>
#include <array>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace ktr {

class SampleRing;

// One plot of the trend window: one reading (voltage, current, …) of every phase against time.
// The wheel zooms the time range and a drag pans it (both handed to the window, which keeps all
// plots on one range); with Shift the wheel zooms the value axis and a drag pans it, which turns
// autoscaling off until a double click or the window's "Autoscale" turns it on.
class TrendChartView : public QChartView {
    Q_OBJECT
public:
    TrendChartView(const QuantityInfo& quantity, QWidget* parent = nullptr);

    // Draws `phases` phases of the ring between the two times, reduced to the plot's width.
    void plot(const SampleRing& ring, int phases, qint64 fromMs, qint64 toMs);
    // The plot's width in pixels: what the samples are reduced to.
    int plotWidth() const;
    void setAutoscale(bool on);
    bool autoscale() const { return autoscale_; }
    // Points drawn for a phase (all its line segments).
    int pointCount(int phase) const;
    QValueAxis* valueAxis() const { return valueAxis_; }
    QDateTimeAxis* timeAxis() const { return timeAxis_; }

signals:
    // factor < 1 zooms in; the anchor is the time under the mouse.
    void zoomRequested(double factor, qint64 anchorMs);
    void panRequested(qint64 deltaMs);
    // The value axis was zoomed, panned or set back to autoscale: the plot needs drawing.
    void valueRangeChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLineSeries* segmentSeries(int phase, int index);

    Quantity quantity_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    // Per phase, one line series per unbroken run of samples; the first carries the legend.
    std::array<QList<QLineSeries*>, kMaxPhases> segments_;
    bool autoscale_ = true;
    bool dragging_ = false;
    QPointF dragFrom_;
};

} // namespace ktr
