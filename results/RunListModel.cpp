/*
 * Shows the runs that match a filter as a table model that reads them in pages through
 * ResultsBrowser, whose answers arrive later and carry tickets. search() resets everything and
 * asks only for the count, and the counted answer inserts the rows. A cell whose page is not held
 * shows a placeholder and queues that page, with pages on screen ahead of pages read in advance.
 * One page request is in flight at a time. Pages kept are bounded by a least-recently-used list.
 * The first and last keys of pages already read let the next page be read from a neighbour instead
 * of from a deep offset. Answers whose ticket is not the current one belong to an earlier search
 * and are dropped.
 */
#include "results/RunListModel.h"

#include "results/ResultsBrowser.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace ktr {

namespace {
// The text a cell shows while its page is read.
const QString kWaiting = QStringLiteral("\u2026");
} // namespace

RunListModel::RunListModel(ResultsBrowser& browser, QObject* parent)
    : QAbstractTableModel(parent), browser_(browser), failedBrush_(QColor(kFailedText)) {
    connect(&browser_, &ResultsBrowser::counted, this, [this](quint64 ticket, qint64 runs) {
        if (ticket != countTicket_)
            return;
        countTicket_ = 0;
        // Qt rows are int, so the list is cut at INT_MAX - 1 rows while counted_ keeps the full
        // number: 3,000,000,000 runs show 2,147,483,646 rows.
        const qint64 shown = std::min<qint64>(runs, std::numeric_limits<int>::max() - 1);
        counted_ = runs;
        if (shown > 0) {
            beginInsertRows({}, 0, int(shown) - 1);
            count_ = shown;
            endInsertRows();
        } else {
            count_ = 0;
        }
        emit searched(runs, QString());
    });
    connect(&browser_, &ResultsBrowser::paged, this, &RunListModel::pageCame);
    connect(&browser_, &ResultsBrowser::failed, this, [this](quint64 ticket, const QString& message) {
        // A failed count leaves the list empty, and -1 tells the listener so.
        if (ticket == countTicket_) {
            countTicket_ = 0;
            count_ = 0;
            emit searched(-1, message);
            return;
        }
        // A page that could not be read shows empty; the next search tries again.
        if (ticket == pageTicket_) {
            const int first = pageAsked_ * kPageRows;
            const int last = int(std::min<qint64>(count_, qint64(first) + kPageRows)) - 1;
            pageCame(ticket, {});
            emit pageFailed(first, last, message);
        }
    });
}

void RunListModel::search(const RunFilter& filter) {
    beginResetModel();
    filter_ = filter;
    // The list is the one of now: runs that start later would push every position down by one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + 1;
    if (filter_.toMs < 0 || filter_.toMs > now)
        filter_.toMs = now;
    count_ = 0;
    pages_.clear();
    used_.clear();
    pageTicket_ = 0;
    pageAsked_ = -1;
    wanted_.clear();
    waiting_.clear();
    aheadOf_ = -1;
    lastKeys_.clear();
    firstKeys_.clear();
    counted_ = 0;
    // Pages are not asked for here; they come when views call data().
    countTicket_ = browser_.count(filter_);
    endResetModel();
}

const RunRecord* RunListModel::run(int row) const {
    // nullptr for a row out of range, on a page not held, or beyond what its page returned.
    if (row < 0 || row >= count_)
        return nullptr;
    const auto it = pages_.find(row / kPageRows);
    if (it == pages_.end())
        return nullptr;
    const std::size_t i = std::size_t(row % kPageRows);
    return i < it->second.runs.size() ? &it->second.runs[i] : nullptr;
}

void RunListModel::want(int row) {
    if (row >= 0 && row < count_)
        wantPage(row / kPageRows, true);
}

int RunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(count_);
}

int RunListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

void RunListModel::wantPage(int page, bool shown) const {
    // Pages past the end, pages before the first, and pages already held are ignored.
    if (page < 0 || qint64(page) * kPageRows >= count_ || pages_.count(page))
        return;
    // Marked, so that rows are refreshed when the page comes.
    if (shown)
        waiting_.insert(page);
    // Already in flight, so it is not queued again.
    if (page == pageAsked_)
        return;
    const auto at = std::find(wanted_.begin(), wanted_.end(), page);
    // A page on screen moves to the front of the queue. A page read ahead goes to the back, and
    // keeps its place when already queued.
    if (shown) {
        if (at != wanted_.end())
            wanted_.erase(at);
        wanted_.push_front(page);
    } else if (at == wanted_.end()) {
        wanted_.push_back(page);
    }
    // Pages passed over long ago are not read; a view that shows one again asks for it again.
    while (wanted_.size() > kWantedPages) {
        waiting_.erase(wanted_.back());
        wanted_.pop_back();
    }
    sendNext();
}

void RunListModel::sendNext() const {
    // Runs only while no request is in flight, and skips pages that came in while they were
    // queued.
    while (pageTicket_ == 0 && !wanted_.empty()) {
        const int page = wanted_.front();
        wanted_.pop_front();
        if (pages_.count(page))
            continue;
        // Down from the nearest page above whose last run is known (or from the top), or up from
        // the nearest page below whose first run is known (or from the end): the way with fewer
        // runs to skip. The pages between are full ones.
        std::optional<RunKey> after;
        // Page 7 with the last key of page 4 known reads after that run and skips pages 5 and 6;
        // with no key above it skips every row of the pages before it.
        qint64 skipDown = qint64(page) * kPageRows;
        const auto above = lastKeys_.lower_bound(page);
        if (above != lastKeys_.begin()) {
            after = std::prev(above)->second;
            skipDown = qint64(page - std::prev(above)->first - 1) * kPageRows;
        }
        // The last page may be short: with 100-row pages and 1,030 runs, page 10 has 30 rows.
        const int rows = int(std::min<qint64>(kPageRows, count_ - qint64(page) * kPageRows));
        std::optional<RunKey> before;
        // From the end only when the list is not cut; otherwise the true end lies past the rows
        // shown, and the maximum makes the downward read win.
        qint64 skipUp = counted_ == count_ ? count_ - qint64(page) * kPageRows - rows
                                           : std::numeric_limits<qint64>::max();
        const auto below = firstKeys_.upper_bound(page);
        if (below != firstKeys_.end()) {
            before = below->second;
            skipUp = qint64(below->first - page - 1) * kPageRows;
        }
        pageAsked_ = page;
        // Ties read downward. The upward read asks for exactly `rows`, because it counts from the
        // page's far side.
        pageTicket_ = skipUp < skipDown ? browser_.pageBefore(filter_, before, skipUp, rows)
                                        : browser_.page(filter_, after, skipDown, kPageRows);
    }
}

void RunListModel::pageCame(quint64 ticket, const std::vector<RunRecord>& runs) {
    if (ticket != pageTicket_ || ticket == 0)
        return; // of an earlier search
    const int page = pageAsked_;
    pageTicket_ = 0;
    pageAsked_ = -1;
    // A last key is kept only from a full page, so the pages between a key and the page asked for
    // are full and the skip count holds.
    if (runs.size() == std::size_t(kPageRows))
        lastKeys_[page] = RunKey::of(runs.back());
    if (!runs.empty())
        firstKeys_[page] = RunKey::of(runs.front());
    // The front of used_ is the most recent. Each page keeps its iterator there, so moving or
    // evicting it needs no search.
    used_.push_front(page);
    Page& p = pages_[page];
    p.runs = runs;
    p.used = used_.begin();
    // Null texts mark cells not formatted yet; they are filled when first shown.
    p.started.assign(runs.size(), QString());
    p.fileName.assign(runs.size(), QString());
    // The page just stored is at the front, so eviction never removes it.
    while (pages_.size() > std::size_t(kKeptPages)) {
        pages_.erase(used_.back());
        used_.pop_back();
    }
    // Only rows shown as waiting are updated: a page read ahead is not on screen yet.
    if (waiting_.erase(page)) {
        const int first = page * kPageRows;
        const int last = int(std::min<qint64>(count_, qint64(first) + kPageRows)) - 1;
        if (last >= first)
            emit dataChanged(index(first, 0), index(last, kColumns - 1));
    }
    // The next page in the queue is asked for now that nothing is in flight.
    sendNext();
}

const QString& RunListModel::startedText(Page& page, std::size_t i) const {
    QString& text = page.started[i];
    if (text.isNull()) {
        // The locale's short date, then a 24-hour time such as 14:05:09.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(page.runs[i].info.startedMs);
        text = QLocale().toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               t.time().toString(QStringLiteral("HH:mm:ss"));
    }
    return text;
}

const QString& RunListModel::fileNameText(Page& page, std::size_t i) const {
    QString& text = page.fileName[i];
    if (text.isNull())
        text = QFileInfo(page.runs[i].info.testFile).fileName();
    return text;
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole)
        return {};
    const int page = index.row() / kPageRows;
    const auto it = pages_.find(page);
    if (it == pages_.end()) {
        // Asked for as shown; only the display role gets the placeholder.
        wantPage(page, true);
        return role == Qt::DisplayRole ? QVariant(kWaiting) : QVariant();
    }
    Page& p = it->second;
    // splice moves the list node in place, so p.used stays valid.
    if (p.used != used_.begin())
        used_.splice(used_.begin(), used_, p.used);
    const std::size_t i = std::size_t(index.row() % kPageRows);
    // The pages next to the half shown are read ahead: below it in the lower half, above it in
    // the upper one.
    const bool lowerHalf = i >= std::size_t(kPageRows / 2);
    // Page and half are one number, page * 2 + half: page 3 gives 6 in its upper half and 7 in its
    // lower one. Reading ahead happens only when this changes, and wantPage drops pages past
    // either end.
    if (aheadOf_ != page * 2 + int(lowerHalf)) {
        aheadOf_ = page * 2 + int(lowerHalf);
        for (int n = 1; n <= kAheadPages; ++n)
            wantPage(lowerHalf ? page + n : page - n, false);
    }
    // A row past the end of a short or failed page shows nothing.
    if (i >= p.runs.size())
        return {};
    const RunRecord& r = p.runs[i];
    if (role == Qt::ForegroundRole) {
        if (r.end.verdict == Verdict::Failed)
            return failedBrush_;
        return {};
    }
    switch (index.column()) {
    case Started: return startedText(p, i);
    case SerialNumber: return r.info.serialNumber;
    case Unit: return r.info.unit;
    case VerdictColumn: return r.end.verdict;
    // The name alone in the cell, the full path in the tooltip.
    case TestFile: return role == Qt::ToolTipRole ? r.info.testFile : fileNameText(p, i);
    case Station: return r.info.station;
    case Why: return r.end.reason;
    default: return {};
    }
}

QVariant RunListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row numbers start at 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case Started: return QStringLiteral("Started");
    case SerialNumber: return QStringLiteral("Serial #");
    case Unit: return QStringLiteral("Unit");
    case VerdictColumn: return QStringLiteral("Verdict");
    case TestFile: return QStringLiteral("Test file");
    case Station: return QStringLiteral("Station");
    case Why: return QStringLiteral("Why");
    default: return {};
    }
}

} // namespace ktr
