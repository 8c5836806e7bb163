#pragma once

#include "link/KtrError.h"

#include <QString>
#include <exception>
#include <functional>

namespace ktr {

// Where a raised error ends up: the general error report shows its message to the operator and
// the program goes on. The window's sink shows a message box; tests record the messages.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void showError(const QString& message) = 0;
};

// Runs `step`; an error it raises is shown through `sink` and ends only that step.
// Returns false when the step raised an error.
inline bool runReported(ErrorSink& sink, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const KtrError& e) {
        sink.showError(e.message());
    } catch (const std::exception& e) {
        sink.showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace ktr
