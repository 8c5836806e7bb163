#pragma once

#include "panel/ErrorReport.h"

#include <QStringList>

// The general error report of a test: it records the messages instead of showing them.
class RecordingErrorSink : public ktr::ErrorSink {
public:
    void showError(const QString& message) override { messages.append(message); }
    QStringList messages;
};
