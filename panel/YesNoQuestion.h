#pragma once

#include <QString>

namespace ktr {

// A question the operator answers with Yes or No. The running program asks through a message
// box; tests answer it themselves.
class YesNoQuestion {
public:
    virtual ~YesNoQuestion() = default;
    virtual bool ask(const QString& title, const QString& text) = 0;
};

} // namespace ktr
