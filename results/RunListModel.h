#pragma once

#include "results/ResultsTypes.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>

#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace ktr {

class ResultsBrowser;

// The list of runs that a search found, newest first, for a table view. It holds no more than a
// few pages of runs however long the list is: the row count comes first, a page is asked for
// when the view shows one of its rows (and shown as "…" until it is there), the page next to the
// rows shown is read ahead, and the pages not shown for the longest time are let go. One page is
// read at a time, the one shown last first: a scroll bar dragged across the list does not leave
// a queue of pages passed over in front of the one it stops at. A page is read after the last
// run of the nearest page above it read so far (so scrolling down never reads the runs above
// again), skipping the pages in between, or by its position from the top when none is known; or
// upward from the first run of the nearest page below it, or from the end of the list, whichever
// skips fewer runs.
// The list is the one at the time of the search: runs that start later appear at the next search.
class RunListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    static constexpr int kKeptPages = 16;
    enum Column { Started, SerialNumber, Unit, VerdictColumn, TestFile, Station, Why, kColumns };

    explicit RunListModel(ResultsBrowser& browser, QObject* parent = nullptr);

    // Starts a new search; the list is empty until its count has come.
    void search(const RunFilter& filter);
    // The search as the list holds it (its end bounded by the time of the search).
    const RunFilter& filter() const { return filter_; }
    // -1 while the count is on its way.
    qint64 runCount() const { return count_; }
    // The run at `row` when its page is here.
    const RunRecord* run(int row) const;
    // Asks for the page of `row` when it is not here (a view asks by showing it).
    void want(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Texts of the "Verdict" column's runs: a failed run in the report's red.
    static constexpr QRgb kFailedText = 0xb00000;

signals:
    // The count of a search came (or the search failed: `error` says why).
    void searched(qint64 runs, const QString& error);
    // The runs of rows `first` to `last` could not be read (`error` says why); they stay empty
    // until the next search.
    void pageFailed(int first, int last, const QString& error);

private:
    struct Page {
        std::vector<RunRecord> runs;
        std::list<int>::iterator used; // where in the order of use
        // The texts of the "Started" and "Test file" cells, made when first shown.
        std::vector<QString> started;
        std::vector<QString> fileName;
    };
    // Pages asked for but not sent yet: at most this many, the ones asked for last.
    static constexpr std::size_t kWantedPages = 8;
    // Pages read ahead of the rows shown: enough for a view scrolled down (or up) by most of a
    // page at a time to find the next rows there.
    static constexpr int kAheadPages = 2;

    // Asks for `page`; `shown`: a view shows its rows as waiting (they are updated when it comes),
    // otherwise it is read ahead, after the pages shown.
    void wantPage(int page, bool shown) const;
    // Sends the next page asked for when none is on its way.
    void sendNext() const;
    void pageCame(quint64 ticket, const std::vector<RunRecord>& runs);
    const QString& startedText(Page& page, std::size_t i) const;
    const QString& fileNameText(Page& page, std::size_t i) const;

    ResultsBrowser& browser_;
    RunFilter filter_;
    quint64 countTicket_ = 0;
    qint64 count_ = 0;
    // The pages that are here, the order they were last shown in (front: latest), the page on
    // its way and its ticket (0: none), the pages to send next (front first), the pages shown as
    // waiting, and the last run of each full page read so far (where the next one starts).
    mutable std::map<int, Page> pages_;
    mutable std::list<int> used_;
    mutable quint64 pageTicket_ = 0;
    mutable int pageAsked_ = -1;
    mutable std::deque<int> wanted_;
    mutable std::set<int> waiting_;
    // The half page whose neighbour was read ahead last (page * 2 + half).
    mutable int aheadOf_ = -1;
    std::map<int, RunKey> lastKeys_;
    // The first run of each page read so far (where a page above it ends), and the count of the
    // search as the database gave it (positions from the end hold only when the list holds all).
    std::map<int, RunKey> firstKeys_;
    qint64 counted_ = 0;
    QBrush failedBrush_;
};

} // namespace ktr
