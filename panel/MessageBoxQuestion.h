#pragma once

#include "panel/YesNoQuestion.h"

namespace ktr {

// The running program's questions: a warning box with Yes and No, No being the default.
class MessageBoxQuestion : public YesNoQuestion {
public:
    bool ask(const QString& title, const QString& text) override;
};

} // namespace ktr
