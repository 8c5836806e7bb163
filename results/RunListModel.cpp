#include "results/RunListModel.h"

#include "results/ResultsBrowser.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace ktr {

namespace {
const QString kWaiting = QStringLiteral("\u2026");
} // namespace

RunListModel::RunListModel(ResultsBrowser& browser, QObject* parent)
    : QAbstractTableModel(parent), browser_(browser) {
    connect(&browser_, &ResultsBrowser::counted, this, [this](quint64 ticket, qint64 runs) {
        if (ticket != countTicket_)
            return;
        countTicket_ = 0;
        const qint64 shown = std::min<qint64>(runs, std::numeric_limits<int>::max() - 1);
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
        if (ticket == countTicket_) {
            countTicket_ = 0;
            count_ = 0;
            emit searched(-1, message);
            return;
        }
        // A page that could not be read shows empty; the next search tries again.
        if (asked_.count(ticket))
            pageCame(ticket, {});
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
    asked_.clear();
    lastKeys_.clear();
    countTicket_ = browser_.count(filter_);
    endResetModel();
}

const RunRecord* RunListModel::run(int row) const {
    if (row < 0 || row >= count_)
        return nullptr;
    const auto it = pages_.find(row / kPageRows);
    if (it == pages_.end())
        return nullptr;
    const std::size_t i = std::size_t(row % kPageRows);
    return i < it->second.runs.size() ? &it->second.runs[i] : nullptr;
}

void RunListModel::want(int row) {
    if (row >= 0 && row < count_ && !pages_.count(row / kPageRows))
        request(row / kPageRows);
}

int RunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(count_);
}

int RunListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

void RunListModel::request(int page) const {
    for (const auto& [ticket, p] : asked_)
        if (p == page)
            return;
    std::optional<RunKey> after;
    qint64 offset = qint64(page) * kPageRows;
    if (page > 0) {
        const auto key = lastKeys_.find(page - 1);
        if (key != lastKeys_.end())
            after = key->second;
    }
    asked_[browser_.page(filter_, after, offset, kPageRows)] = page;
}

void RunListModel::pageCame(quint64 ticket, const std::vector<RunRecord>& runs) {
    const auto asked = asked_.find(ticket);
    if (asked == asked_.end())
        return; // of an earlier search
    const int page = asked->second;
    asked_.erase(asked);
    if (!runs.empty())
        lastKeys_[page] = RunKey::of(runs.back());
    used_.push_front(page);
    pages_[page] = {runs, used_.begin()};
    while (pages_.size() > std::size_t(kKeptPages)) {
        pages_.erase(used_.back());
        used_.pop_back();
    }
    const int first = page * kPageRows;
    const int last = int(std::min<qint64>(count_, qint64(first) + kPageRows)) - 1;
    if (last >= first)
        emit dataChanged(index(first, 0), index(last, kColumns - 1));
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole)
        return {};
    const int page = index.row() / kPageRows;
    const auto it = pages_.find(page);
    if (it == pages_.end()) {
        request(page);
        return role == Qt::DisplayRole ? QVariant(kWaiting) : QVariant();
    }
    used_.splice(used_.begin(), used_, it->second.used);
    const std::size_t i = std::size_t(index.row() % kPageRows);
    if (i >= it->second.runs.size())
        return {};
    const RunRecord& r = it->second.runs[i];
    if (role == Qt::ForegroundRole) {
        if (r.end.verdict == Verdict::Failed)
            return QBrush(QColor(kFailedText));
        return {};
    }
    switch (index.column()) {
    case Started: {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(r.info.startedMs);
        return QLocale().toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               t.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case SerialNumber: return r.info.serialNumber;
    case Unit: return r.info.unit;
    case VerdictColumn: return r.end.verdict;
    case TestFile:
        return role == Qt::ToolTipRole ? r.info.testFile : QFileInfo(r.info.testFile).fileName();
    case Station: return r.info.station;
    case Why: return r.end.reason;
    default: return {};
    }
}

QVariant RunListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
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
