#pragma once

#include "trend/ReadingSet.h"
#include "trend/TrendViewport.h"

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace ktr {

class ReadingRecorder;
class TrendChartView;

// "Trend": the readings of the poll against time, one plot per reading chosen (voltage, current
// and active power to begin with), every phase in each, the last ten minutes scrolling by.
// "Pause" freezes the range and "Resume" follows again; the wheel zooms and a drag pans (which
// pauses too); "Autoscale" fits the value axes to what is shown.
//
// The window never draws in step with the poll: new samples only mark it out of date, and a timer
// redraws at most kRedrawInterval apart, only while the window is shown, reducing the samples
// to the plots' width first. While following and no sample comes in, the range moves on every
// kIdleScroll.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedrawInterval{100};
    // Longer than the slowest measurement cycle (1.5 s), so while readings come in only they
    // cause redraws; without readings the range still moves on.
    static constexpr std::chrono::milliseconds kIdleScroll{2000};
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit TrendWindow(const ReadingRecorder& readings, QWidget* parent = nullptr);

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Redraws the shown plots when something changed (the timer calls it).
    void redrawIfDue();
    const TrendViewport& viewport() const { return viewport_; }
    TrendChartView* chart(int quantity) const { return charts_[quantity]; }
    // How often the plots were drawn (for tests and the benchmark).
    int redrawCount() const { return redraws_; }

    // The controls' handlers.
    void PauseClick();
    void AutoscaleClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void zoom(double factor, qint64 anchorMs);
    void pan(qint64 deltaMs);
    void viewChanged();
    void updateCaptions();

    const ReadingRecorder& readings_;
    Clock clock_;
    TrendViewport viewport_;
    QList<TrendChartView*> charts_;
    QList<QCheckBox*> choices_;
    QPushButton* pause_ = nullptr;
    QPushButton* autoscale_ = nullptr;
    QLabel* range_ = nullptr;
    QTimer* timer_ = nullptr;
    bool dirty_ = true;
    quint64 drawnRevision_ = ~quint64(0);
    qint64 drawnAtMs_ = 0;
    std::array<int, kQuantityCount> drawnWidth_{}; // each plot's width when last drawn
    int redraws_ = 0;
};

} // namespace ktr
