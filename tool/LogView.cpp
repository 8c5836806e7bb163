#include "tool/LogView.h"

#include "link/CommLog.h"
#include "tool/TextAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace ktr {

namespace {
constexpr int kTextMargin = 4; // pixels left of the text and right of the widest line
constexpr int kRowPadding = 2;

// A scroll bar that paints itself again only when what it shows changes: in a log of thousands
// of lines a new line seldom moves the slider by a pixel, and the range, value and step changes
// of each refresh would otherwise repaint the whole bar every time. While held (during a
// refresh, whose range change and move to the end undo each other on screen) it judges only
// the final state.
class QuietScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Changes until release() are judged together then.
    void hold() { held_ = true; }
    void release() {
        held_ = false;
        const Look now = look();
        if (now != shown_)
            repaintFor(now);
    }

protected:
    void sliderChange(SliderChange change) override {
        if (held_)
            return;
        const Look now = look();
        if (now != shown_)
            repaintFor(now);
        if (change == SliderOrientationChange)
            QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        shown_ = look();
        QScrollBar::paintEvent(event);
    }

private:
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                        QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }
    // Only around the slider's old and new place when nothing else changed, else the whole
    // bar. The style draws the slider's edge and shadow a little outside its rectangle: the
    // margin takes them in, or traces of the old edge would stay behind.
    void repaintFor(const Look& now) {
        constexpr int kMargin = 4;
        const bool onlyTheSlider = now.atStart == shown_.atStart && now.atEnd == shown_.atEnd &&
                                   !shown_.slider.isEmpty() && !now.slider.isEmpty();
        const QRect moved = shown_.slider.united(now.slider).adjusted(-kMargin, -kMargin,
                                                                       kMargin, kMargin);
        shown_ = now;
        if (onlyTheSlider)
            update(moved);
        else
            update();
    }
    Look shown_;
    bool held_ = false;
};

// Holds both scroll bars of a view for the length of a refresh.
class HeldBars {
public:
    explicit HeldBars(QAbstractScrollArea& view)
        : bars_{dynamic_cast<QuietScrollBar*>(view.verticalScrollBar()),
                dynamic_cast<QuietScrollBar*>(view.horizontalScrollBar())} {
        for (QuietScrollBar* bar : bars_)
            if (bar)
                bar->hold();
    }
    ~HeldBars() {
        for (QuietScrollBar* bar : bars_)
            if (bar)
                bar->release();
    }
    HeldBars(const HeldBars&) = delete;
    HeldBars& operator=(const HeldBars&) = delete;

private:
    std::array<QuietScrollBar*, 2> bars_;
};
} // namespace

LogView::LogView(const CommLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), log_(log), glyphs_(font()) {
    TextAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel of the rows is painted here: nothing beneath needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new QuietScrollBar(Qt::Horizontal, this));
    horizontalScrollBar()->setSingleStep(20);
    connect(&log_, &CommLog::lineAppended, this, &LogView::onLineAppended);
    connect(&log_, &CommLog::linesDropped, this, &LogView::onLinesDropped);
    refresh();
}

int LogView::lineCount() const { return static_cast<int>(log_.lines().size()); }

QString LogView::line(int row) const {
    if (row < 0 || row >= lineCount())
        return {};
    return log_.lines()[static_cast<std::size_t>(row)];
}

QString LogView::stamp(int row) const {
    if (row < 0 || row >= lineCount())
        return {};
    const CommLog::Stamp& s = log_.stamps()[static_cast<std::size_t>(row)];
    const QString time =
        QDateTime::fromMSecsSinceEpoch(s.atMs).toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    switch (s.direction) {
    case CommLog::Direction::Sent:
        return time + QStringLiteral(" sent  ");
    case CommLog::Direction::Received:
        return time + QStringLiteral(" recv  ");
    case CommLog::Direction::Note:
        break;
    }
    return time + QStringLiteral("       ");
}

QString LogView::toPlainText() const {
    QStringList lines;
    lines.reserve(lineCount());
    for (const QString& l : log_.lines())
        lines.append(l);
    return lines.join(QLatin1Char('\n'));
}

void LogView::copySelection() const {
    if (anchor_ < 0 || cursor_ < 0) {
        QApplication::clipboard()->setText(toPlainText());
        return;
    }
    QStringList lines;
    for (int row = std::min(anchor_, cursor_); row <= std::max(anchor_, cursor_); ++row)
        lines.append(line(row));
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void LogView::selectAll() { selectRows(0, lineCount() - 1); }

void LogView::selectRows(int first, int last) {
    if (lineCount() == 0)
        return;
    anchor_ = std::clamp(first, 0, lineCount() - 1);
    cursor_ = std::clamp(last, 0, lineCount() - 1);
    viewport()->update();
}

bool LogView::selected(int row) const {
    return anchor_ >= 0 && row >= std::min(anchor_, cursor_) && row <= std::max(anchor_, cursor_);
}

int LogView::rowHeight() const { return fontMetrics().lineSpacing() + kRowPadding; }

int LogView::rowsOnScreen() const { return std::max(1, viewport()->height() / rowHeight()); }

int LogView::firstVisibleRow() const {
    return shownRows_ == 0 ? -1 : std::min(verticalScrollBar()->value(), shownRows_ - 1);
}

int LogView::lastVisibleRow() const {
    if (shownRows_ == 0)
        return -1;
    const int partly = (viewport()->height() + rowHeight() - 1) / rowHeight();
    return std::min(shownRows_ - 1, verticalScrollBar()->value() + partly - 1);
}

int LogView::rowAt(int y) const {
    const int row = verticalScrollBar()->value() + y / rowHeight();
    return std::clamp(row, 0, std::max(0, shownRows_ - 1));
}

bool LogView::following() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogView::onLineAppended() {
    // A hidden view does no work for new lines: it takes them in when it is shown.
    if (isVisible())
        pace_.changed();
}

void LogView::onLinesDropped(int count) {
    const HeldBars held(*this);
    // The lines on screen keep their place: only their numbers go down.
    QScrollBar* bar = verticalScrollBar();
    const int first = bar->value();
    shownRows_ = std::max(0, shownRows_ - count);
    anchor_ = anchor_ < 0 ? -1 : std::max(0, anchor_ - count);
    cursor_ = cursor_ < 0 ? -1 : std::max(0, cursor_ - count);
    if (anchor_ == 0 && cursor_ == 0 && lineCount() == 0)
        anchor_ = cursor_ = -1;
    const bool blocked = bar->blockSignals(true);
    updateRanges();
    bar->setValue(std::max(0, first - count));
    bar->blockSignals(blocked);
    if (first < count)
        viewport()->update(); // lines that were on screen are gone
}

void LogView::refresh() { pace_.refreshNow(); }

void LogView::takeIn() {
    const HeldBars held(*this);
    QScrollBar* bar = verticalScrollBar();
    const bool wasAtEnd = following();
    const int before = shownRows_;
    shownRows_ = lineCount();
    updateRanges();
    if (wasAtEnd && bar->value() != bar->maximum()) {
        bar->setValue(bar->maximum()); // scrolls the pixels and paints the rows that came in
    } else if (shownRows_ > before) {
        // New rows below the last one on screen (a view not yet full) need painting; rows
        // further down are off screen.
        const int top = (before - bar->value()) * rowHeight();
        if (top < viewport()->height())
            viewport()->update(0, std::max(0, top), viewport()->width(), viewport()->height());
    }
}

void LogView::updateRanges() {
    QScrollBar* bar = verticalScrollBar();
    const int rows = rowsOnScreen();
    bar->setPageStep(rows);
    bar->setSingleStep(1);
    bar->setRange(0, std::max(0, shownRows_ - rows));
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(viewport()->width());
    across->setRange(0, std::max(0, widest_ + kTextMargin - viewport()->width()));
}

void LogView::scrollContentsBy(int dx, int dy) {
    const int rows = rowsOnScreen();
    if (dx != 0 || dy == 0 || std::abs(dy) >= rows) {
        viewport()->update();
        return;
    }
    // The rows still on screen keep their pixels: they move, and only the rows that come into
    // view are painted. Moving up also brings the strip below the last whole row (blank while
    // following) up into the rows; those rows are painted again from their top.
    const int height = rowHeight();
    viewport()->scroll(0, dy * height);
    if (dy < 0) {
        const int top = (rows + dy) * height;
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    }
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QPalette& colours = palette();
    painter.fillRect(area, colours.base());
    const int height = rowHeight();
    const int first = verticalScrollBar()->value();
    const int x = kTextMargin - horizontalScrollBar()->value();
    const int ascent = fontMetrics().ascent() + kRowPadding / 2;
    int widest = widest_;
    const int top = first + area.top() / height;
    const int bottom = std::min(shownRows_ - 1, first + area.bottom() / height);
    for (int row = top; row <= bottom; ++row) {
        const int y = (row - first) * height;
        const QString& text = log_.lines()[static_cast<std::size_t>(row)];
        const QString front = stamp(row);
        const bool marked = selected(row);
        if (marked)
            painter.fillRect(QRect(0, y, viewport()->width(), height), colours.highlight());
        // The time and direction in a quieter colour, so the log's own text stands out.
        painter.setPen(marked ? colours.color(QPalette::HighlightedText)
                              : colours.color(QPalette::PlaceholderText));
        glyphs_.draw(painter, QPointF(x, y + ascent), front);
        const qreal gutter = glyphs_.advance(front);
        painter.setPen(marked ? colours.color(QPalette::HighlightedText)
                              : colours.color(QPalette::Text));
        glyphs_.draw(painter, QPointF(x + gutter, y + ascent), text);
        // The horizontal range covers the widest line that has been on screen.
        widest = std::max(widest, qCeil(gutter + glyphs_.advance(text)));
    }
    if (widest > widest_) {
        widest_ = widest;
        QMetaObject::invokeMethod(this, &LogView::updateRanges, Qt::QueuedConnection);
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    const bool wasAtEnd = following();
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    if (wasAtEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    refresh();
}

void LogView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        glyphs_.setFont(font());
        widest_ = 0;
        updateRanges();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End) {
        refresh();
        bar->setValue(bar->maximum());
    } else if (event->matches(QKeySequence::MoveToStartOfDocument) ||
               event->key() == Qt::Key_Home) {
        bar->setValue(0);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || shownRows_ == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = rowAt(event->position().toPoint().y());
    if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0)
        anchor_ = row;
    cursor_ = row;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0)
        return;
    const int row = rowAt(event->position().toPoint().y());
    if (row != cursor_) {
        cursor_ = row;
        viewport()->update();
    }
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Copy"), this, &LogView::copySelection);
    menu.addAction(tr("Select All"), this, &LogView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace ktr
