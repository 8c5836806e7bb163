#pragma once

#include <QString>
#include <stdexcept>

namespace ktr {

// The one exception type of the program: it carries the message that the general error report
// shows to the operator. Code that fails throws it; the event boundary catches it.
class KtrError : public std::runtime_error {
public:
    explicit KtrError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace ktr
