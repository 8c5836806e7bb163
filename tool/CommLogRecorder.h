#pragma once

#include "link/LineFile.h"

#include <QObject>
#include <QString>

namespace ktr {

class CommLog;

// Writes the communication log to a file as it grows: every new line, as it is appended, with
// the local time it was logged in front ("2026-12-14T09:41:02.005 > reply"), one line of the
// file for each line of the log (see CommLog::fileLine). A write that fails stops the recording
// and says why; what was written stays. Lines are written as single-byte text, like the device
// texts they mostly are.
class CommLogRecorder : public QObject {
    Q_OBJECT
public:
    explicit CommLogRecorder(const CommLog& log, QObject* parent = nullptr);

    // Starts a new file in the place of the one the operator chose (a link there is followed);
    // throws KtrError when it cannot be made, and an existing file then stays as it was.
    void start(const QString& path);
    void stop();
    bool recording() const { return file_.isOpen(); }
    const QString& path() const { return file_.path(); }

    // The whole log as it stands, one line each with its time: what "Save log…" writes.
    static QByteArray logText(const CommLog& log);

signals:
    // The recording stopped by itself; the message says why and that the lines before are kept.
    void failed(const QString& message);

private:
    void onLineAppended(const QString& line);

    const CommLog& log_;
    LineFile file_;
};

} // namespace ktr
