#pragma once

#include "results/ResultsTypes.h"

#include <QAbstractTableModel>
#include <QColor>

#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ktr {

class ResultsBrowser;

// The list of runs that a search found, newest first, for a table view. It holds no more than a
// few pages of runs however long the list is: the row count comes first, a page is asked for
// when the view shows one of its rows (and shown as "…" until it is there), and the pages not
// shown for the longest time are let go. A page is read after the last run of the page before it
// (so scrolling down never reads the runs above again), or by its position when the view jumps.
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

private:
    struct Page {
        std::vector<RunRecord> runs;
        std::list<int>::iterator used; // where in the order of use
    };
    void request(int page) const;
    void pageCame(quint64 ticket, const std::vector<RunRecord>& runs);

    ResultsBrowser& browser_;
    RunFilter filter_;
    quint64 countTicket_ = 0;
    qint64 count_ = 0;
    // The pages that are here, the order they were last shown in (front: latest), the pages on
    // their way by ticket, and the last run of each page read so far (where the next one starts).
    mutable std::map<int, Page> pages_;
    mutable std::list<int> used_;
    mutable std::map<quint64, int> asked_;
    std::map<int, RunKey> lastKeys_;
};

} // namespace ktr
