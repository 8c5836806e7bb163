#pragma once

#include "panel/ErrorReport.h"

#include <QStringList>
#include <functional>

// The general error report of a test: it records the messages instead of showing them.
// `whileShown`, when set, runs inside showError, where a real message box runs its own event
// loop until the operator closes it.
class RecordingErrorSink : public ktr::ErrorSink {
public:
    void showError(const QString& message) override {
        messages.append(message);
        if (whileShown)
            whileShown();
    }
    QStringList messages;
    std::function<void()> whileShown;
};
