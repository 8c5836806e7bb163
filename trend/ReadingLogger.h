#pragma once

#include "link/LineFile.h"
#include "trend/ReadingSet.h"

#include <QString>
#include <optional>

namespace ktr {

// "Log readings…": every complete set of a poll cycle as one CSV line in the file the operator
// chose, until stopped. The header comes before the first line, and again when the source's
// phase count changes, so every line sits under the names of its readings. A write that fails
// stops the logging; the lines written so far stay in the file.
class ReadingLogger {
public:
    // Starts a new file in the place of the one the operator chose (a link there is followed).
    // Throws KtrError when it cannot be made; an existing file then stays as it was.
    void start(const QString& path);
    void stop();
    bool active() const { return file_.isOpen(); }
    const QString& path() const { return file_.path(); }
    qint64 linesWritten() const { return lines_; }

    // Writes the set. When the file refused it, logging has stopped and the result is the
    // message for the operator.
    std::optional<QString> write(const ReadingSet& set);

private:
    std::optional<QString> fail();

    LineFile file_;
    int headerPhases_ = 0;
    qint64 lines_ = 0;
};

} // namespace ktr
