#pragma once

#include "tool/GlyphText.h"
#include "tool/RefreshPace.h"

#include <QAbstractScrollArea>
#include <QString>

namespace ktr {

class CommLog;

// The view of the communication log in the Tool window. It reads the lines straight from the
// CommLog and paints only the rows on screen, so a log of 100 000 lines costs no more to show
// than one of 100. New lines are taken in at the pace of a RefreshPace (twice a second),
// whatever their rate: while the view is at the end it follows the newest line (the pixels on
// screen move up and only the rows that came in are painted); while the operator has scrolled
// back to read, it stays where it is and nothing on screen is painted again. Its scroll bars
// paint themselves only when their slider moves by a pixel. Lines can be selected with the mouse
// and the keyboard and copied (Ctrl+C, or the context menu).
class LogView : public QAbstractScrollArea {
    Q_OBJECT
    // All lines, for accessibility tools and desktop test tools as for a standard text box.
    Q_PROPERTY(QString text READ toPlainText)
public:
    // New lines are taken in twice a second while they keep coming: each refresh moves the
    // pixels of the whole view, and a log read by a person gains nothing from more.
    static constexpr std::chrono::milliseconds kMinGap{500};
    static constexpr std::chrono::milliseconds kMaxDelay{600};

    explicit LogView(const CommLog& log, QWidget* parent = nullptr);

    int lineCount() const;
    QString line(int row) const;
    // What the view shows in front of a line: its time and which way it went, e.g.
    // "14:03:07.250 sent  " for a command, "... recv  " for a reply, blanks for a note.
    QString stamp(int row) const;
    // All lines, joined by line feeds.
    QString toPlainText() const;
    // Copies the selected lines (all lines when none is selected) to the clipboard.
    void copySelection() const;
    void selectAll();
    // Selects rows first to last (both included).
    void selectRows(int first, int last);
    // The rows the view shows, as far as they are filled; -1 when none.
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    // Whether new lines move the view along (it is at the end).
    bool following() const;
    // Takes in the lines that came since the last refresh now, without waiting for the pace.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onLineAppended();
    void onLinesDropped(int count);
    void takeIn();
    void updateRanges();
    int rowHeight() const;
    int rowsOnScreen() const; // whole rows that fit
    int rowAt(int y) const;
    bool selected(int row) const;

    const CommLog& log_;
    RefreshPace pace_{[this] { takeIn(); }, kMinGap, kMaxDelay};
    int shownRows_ = 0;   // the lines the scroll range knows of
    int measuredRows_ = 0; // lines whose width is in widest_
    int widest_ = 0;      // pixels of the widest line seen
    int anchor_ = -1;     // selection: rows anchor_..cursor_ (either order); -1 none
    int cursor_ = -1;
    bool atEnd_ = true;
    GlyphText glyphs_;
};

} // namespace ktr
