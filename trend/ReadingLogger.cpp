/*
 * Writes reading sets as CSV lines through a LineFile. A header is written whenever a set's phase
 * count differs from the last header's, and a count of the lines written goes into the failure
 * message.
 */
#include "trend/ReadingLogger.h"

#include "trend/CsvFormat.h"

namespace ktr {

void ReadingLogger::start(const QString& path) {
    file_.open(path, LinkAtTarget::Follow); // chosen by the operator
    // Zero matches no set's phase count, so the first set always writes a header first.
    headerPhases_ = 0;
    lines_ = 0;
}

void ReadingLogger::stop() {
    file_.close();
}

std::optional<QString> ReadingLogger::write(const ReadingSet& set) {
    if (!active())
        return std::nullopt;
    if (set.phases != headerPhases_) {
        if (!file_.write(CsvFormat::header(set.phases)))
            return fail();
        headerPhases_ = set.phases;
    }
    if (!file_.write(CsvFormat::line(set)))
        return fail();
    ++lines_;
    return std::nullopt;
}

std::optional<QString> ReadingLogger::fail() {
    // The count is of the lines written since start(), not counting headers.
    return QStringLiteral("Logging of readings stopped: cannot write to '%1' (%2). The %3 lines "
                          "logged before are kept in the file.")
        .arg(file_.path(), file_.errorText())
        .arg(lines_);
}

} // namespace ktr
