#pragma once

#include "results/ResultsTypes.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ktr {

class BrowserWorker;
class ResultsStore;

// Searches the results database for a window without ever making the window wait: every request
// goes to a thread of its own with its own connection, and its answer comes back as a signal on
// the caller's thread, with the ticket the request was given. A slow or unreachable server only
// makes the answers late.
class ResultsBrowser : public QObject {
    Q_OBJECT
public:
    // Rows of the selected runs that an export writes at most; the rest is refused with a
    // message (a file of that size is not one to open in a spreadsheet).
    static constexpr qint64 kMaxExportRows = 5'000'000;
    // How long closing waits for a query still running; a server that does not answer then
    // keeps only the browser's thread, which ends once the query does.
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // `target` as the setting gives it; an unreadable one is reported through failed().
    explicit ResultsBrowser(const QString& target, QObject* parent = nullptr);
    ~ResultsBrowser() override;

    // Each request returns its ticket; its answer carries it.
    quint64 count(const RunFilter& filter);
    // `limit` runs of the filter's list after `after` (from the top when none), the first
    // `skip` of them left out.
    quint64 page(const RunFilter& filter, const std::optional<RunKey>& after, qint64 skip,
                 int limit);
    // The same read upward: `limit` runs before `before` (from the end when none), the `skip`
    // nearest to it left out; answered by paged() too, in list order.
    quint64 pageBefore(const RunFilter& filter, const std::optional<RunKey>& before, qint64 skip,
                       int limit);
    quint64 run(const QString& runId);
    // Writes the runs (with their rows) that the filter's list holds at these positions (first,
    // count), in list order, to a CSV file that replaces `path` at once.
    quint64 exportCsv(const RunFilter& filter, const std::vector<std::pair<qint64, qint64>>& ranges,
                      const QString& path);

signals:
    void counted(quint64 ticket, qint64 runs);
    void paged(quint64 ticket, const std::vector<ktr::RunRecord>& runs);
    void runRead(quint64 ticket, const ktr::RunRecord& run, const ktr::ResultRows& rows);
    void exported(quint64 ticket, const QString& path, qint64 runs, qint64 rows);
    void failed(quint64 ticket, const QString& message);

private:
    template <typename Work>
    quint64 post(Work work);
    // A page read by `read` on the worker's thread, answered by paged().
    quint64 pageOf(std::function<std::vector<RunRecord>(ResultsStore&)> read);

    // Answers pass through the gate only while this browser exists.
    struct Gate;
    std::shared_ptr<Gate> gate_;
    QThread* thread_ = nullptr;
    BrowserWorker* worker_ = nullptr;
    quint64 nextTicket_ = 0;
};

} // namespace ktr
