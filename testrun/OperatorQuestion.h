#pragma once

#include <QString>
#include <optional>

namespace ktr {

// Asks the operator for a value ("@MSGVAR01" ... "@MSGVAR10"): the window shows the dialog
// "SetVar" modally. Returns the text the operator confirmed with "OK" or Enter, or nothing when
// the dialog was closed, in which case the default answer stands.
class OperatorQuestion {
public:
    virtual ~OperatorQuestion() = default;
    virtual std::optional<QString> ask(const QString& question, const QString& defaultAnswer) = 0;
};

} // namespace ktr
