#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

namespace ktr {

// The communication log and the GPIB error list: one small model that the link and the reply
// handler write and the Tool window shows. The log keeps at most maxLines lines and drops the
// oldest beyond that (a hundredth of the bound at a time), so weeks of polling cannot exhaust
// memory.
class CommLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxLines = 100000;

    explicit CommLog(int maxLines = kDefaultMaxLines, QObject* parent = nullptr);

    // Trims characters 0..32 at both ends; when something is left, appends "> " + the rest.
    void logLine(const QByteArray& text);
    void logLine(const QString& text);
    // Appends a line as it stands (console commands as typed, factory commands as sent).
    void appendRaw(const QString& line);
    const std::deque<QString>& lines() const { return lines_; }
    int maxLines() const { return maxLines_; }

    void appendError(const QString& line);
    void clearErrors();
    const QStringList& errors() const { return errors_; }

signals:
    void lineAppended(const QString& line);
    // The oldest `count` lines were dropped to stay within maxLines.
    void linesDropped(int count);
    void errorAppended(const QString& line);
    void errorsCleared();

private:
    int maxLines_;
    std::deque<QString> lines_;
    QStringList errors_;
};

} // namespace ktr
