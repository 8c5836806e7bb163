#pragma once

#include "results/ResultsTarget.h"
#include "results/ResultsTypes.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ktr {

// One connection to a results database, on the thread that made it (Qt SQL connections do not
// move between threads). Opening brings the schema up to date. Every value goes in as a bound
// parameter. Errors leave as KtrError.
//
// Texts are stored as they are, except that PostgreSQL keeps no NUL character in a text: a NUL
// is stored as U+E000 followed by "0", and U+E000 itself as two of them (both engines alike, so
// a database reads the same whichever engine holds it).
class ResultsStore {
public:
    // The longest a statement may take on a PostgreSQL server before it ends with an error.
    static constexpr std::chrono::milliseconds kStatementTimeout{30000};
    // Result rows written by one INSERT statement at most; the smaller statements take a fifth
    // as many rows each (40, 8, 1).
    static constexpr std::size_t kRowsPerStatement = 200;
    static constexpr int kStatementSizeStep = 5;

    // Opens and migrates; `toVersion` below the current one only for tests of the migration,
    // 0 opens the database as it is.
    explicit ResultsStore(const ResultsTarget& target,
                          int toVersion = -1);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    const ResultsTarget& target() const { return target_; }
    QSqlDatabase database() const;

    // Writes a run (new or again) with some of its rows, in one transaction: the run's record is
    // replaced by `run`, rows already there stay as they are. Sending the same again changes
    // nothing.
    void writeRun(const RunRecord& run, const ResultRows& rows);

    // Runs that match, newest first, `limit` of them from the `offset`-th (a deep offset reads
    // every run before it: for paging through a list, findRunsAfter).
    std::vector<RunRecord> findRuns(const RunFilter& filter, qint64 offset, int limit) const;
    // Runs that match, newest first, `limit` of them after `after` (from the newest when none),
    // the first `skip` of those left out: a page costs the same however deep in the list it lies,
    // plus the runs it skips.
    std::vector<RunRecord> findRunsAfter(const RunFilter& filter, const std::optional<RunKey>& after,
                                         int limit, qint64 skip = 0) const;
    // The same read upward: runs that match and come before `before` in the list (above it; from
    // the list's end when none), the `skip` nearest to it left out, then `limit` of them, returned
    // newest first. A page near the end of a long list, or just above one already read, costs no
    // more than one near its top.
    std::vector<RunRecord> findRunsBefore(const RunFilter& filter,
                                          const std::optional<RunKey>& before, int limit,
                                          qint64 skip = 0) const;
    qint64 countRuns(const RunFilter& filter) const;
    std::optional<RunRecord> run(const QString& runId) const;
    ResultRows rows(const QString& runId) const;
    // Rows of test step `step` marked failed, written in [fromMs, toMs).
    qint64 countFailedRows(int step, qint64 fromMs, qint64 toMs) const;

    static QString storedText(const QString& text);
    static QString readText(const QString& stored);

private:
    // Runs of the list beyond `key`: down from it (newest first), or `upward` from it (read
    // oldest first and returned in the list's order).
    std::vector<RunRecord> findRunsFrom(const RunFilter& filter, const std::optional<RunKey>& key,
                                        int limit, qint64 skip, bool upward) const;
    std::vector<RunRecord> selectRuns(const QString& tail, const QVariantList& values) const;

    ResultsTarget target_;
    QString connection_;
    // The INSERTs of so many rows, each prepared at its first use.
    std::map<int, std::unique_ptr<QSqlQuery>> rowInserts_;
};

} // namespace ktr
