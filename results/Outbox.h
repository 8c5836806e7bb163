#pragma once

#include "results/ResultsTypes.h"

#include <QString>

#include <functional>

namespace ktr {

class ResultsStore;

// The local outbox: a SQLite file in the data folder that every run passes through on its way to
// the results database. A run and its rows are kept here until the database has them; a run that
// is still going keeps its record here (with the process that records it), so that the next start
// can mark it "interrupted" when that process is gone. Several processes may share the file.
// Used on one thread only (the recorder's worker).
class Outbox {
public:
    // Opens or creates the file. Throws KtrError.
    explicit Outbox(const QString& path);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Everything given between begin() and commit() lands in the file at once.
    void begin();
    void commit();
    void rollback();
    // The run's record for `target`, recorded by process `owner`, new or replacing the last.
    void putRun(const QString& target, const QString& owner, const RunRecord& run);
    // Rows of a run; rows it already holds stay as they are.
    void putRows(const QString& runId, const ResultRows& rows);

    // Runs still going whose recording process is gone become "interrupted", ended at their
    // last row. Returns how many.
    int markInterrupted(const std::function<bool(const QString& owner)>& alive);
    // Runs for `target` with something not yet sent.
    int waitingRuns(const QString& target);
    // Sends what waits for the store's target. Throws KtrError when the store fails; what was
    // sent before stays sent, and sending it again later makes no second copy.
    void sendTo(ResultsStore& store);

    // Who records: the boot, the process and its start time, so that a later process with the
    // same number is not taken for it.
    static QString processToken();
    static bool processAlive(const QString& token);

private:
    QString path_;
    QString connection_;
};

} // namespace ktr
