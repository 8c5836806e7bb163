#include "tool/CommLogRecorder.h"

#include "link/CommLog.h"

#include <QDateTime>

namespace ktr {

CommLogRecorder::CommLogRecorder(const CommLog& log, QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    connect(&log, &CommLog::lineAppended, this, &CommLogRecorder::onLineAppended);
}

void CommLogRecorder::start(const QString& path) {
    file_.open(path);
}

void CommLogRecorder::stop() {
    file_.close();
}

QByteArray CommLogRecorder::logText(const CommLog& log) {
    QByteArray out;
    for (const QString& line : log.lines())
        out += line.toLatin1() + '\n';
    return out;
}

void CommLogRecorder::onLineAppended(const QString& line) {
    if (!file_.isOpen())
        return;
    const QString time = QDateTime::fromMSecsSinceEpoch(clock_()).toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (file_.write(time.toLatin1() + ' ' + line.toLatin1() + '\n'))
        return;
    emit failed(QStringLiteral("Writing the log to a file stopped: cannot write to '%1' (%2). "
                               "The lines written before are kept in the file.")
                    .arg(file_.path(), file_.errorText()));
}

} // namespace ktr
