#pragma once

#include <QString>

namespace ktrsetup {

// The messages the setup program shows: message boxes in the window, a record in tests.
class SetupMessages {
public:
    virtual ~SetupMessages() = default;
    virtual void information(const QString& text) = 0;
    virtual void warning(const QString& text) = 0;
};

} // namespace ktrsetup
