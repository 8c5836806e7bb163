#include "tool/CommLogRecorder.h"

#include "link/CommLog.h"

namespace ktr {

CommLogRecorder::CommLogRecorder(const CommLog& log, QObject* parent) : QObject(parent), log_(log) {
    connect(&log, &CommLog::lineAppended, this, &CommLogRecorder::onLineAppended);
}

void CommLogRecorder::start(const QString& path) {
    // The operator chose the file: a link there names the file to write.
    file_.open(path, LinkAtTarget::Follow);
}

void CommLogRecorder::stop() {
    file_.close();
}

QByteArray CommLogRecorder::logText(const CommLog& log) {
    return log.fileText();
}

void CommLogRecorder::onLineAppended(const QString& line) {
    if (!file_.isOpen() || log_.lines().empty())
        return;
    // The line just appended is the last one the log holds, with its time.
    if (file_.write(CommLog::fileLine(log_.lineTime(log_.lines().size() - 1), line)))
        return;
    emit failed(QStringLiteral("Writing the log to a file stopped: cannot write to '%1' (%2). "
                               "The lines written before are kept in the file.")
                    .arg(file_.path(), file_.errorText()));
}

} // namespace ktr
