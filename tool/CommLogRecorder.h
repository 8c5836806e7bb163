#pragma once

#include "link/LineFile.h"

#include <QObject>
#include <QString>
#include <functional>

namespace ktr {

class CommLog;

// Writes the communication log to a file as it grows: every new line, as it is appended, with
// the local time in front ("2026-12-14T09:41:02.005 > reply"). A write that fails stops the
// recording and says why; what was written stays. Lines are written as single-byte text, like
// the device texts they mostly are.
class CommLogRecorder : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit CommLogRecorder(const CommLog& log, QObject* parent = nullptr);

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Starts a new file (an existing one is emptied); throws KtrError when it cannot be made.
    void start(const QString& path);
    void stop();
    bool recording() const { return file_.isOpen(); }
    const QString& path() const { return file_.path(); }

    // The whole log as it stands, one line each: what "Save log…" writes.
    static QByteArray logText(const CommLog& log);

signals:
    // The recording stopped by itself; the message says why and that the lines before are kept.
    void failed(const QString& message);

private:
    void onLineAppended(const QString& line);

    Clock clock_;
    LineFile file_;
};

} // namespace ktr
