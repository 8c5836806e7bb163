/*
 * Answers each operator question from the scripted map, keyed by the number questionNumber_ gives,
 * and reports each question with its answer through report_. A question with no scripted answer
 * returns nullopt, so its default stands.
 */
#include "headless/ScriptedAnswers.h"

namespace ktr {

std::optional<QString> ScriptedAnswers::ask(const QString& question,
                                            const QString& defaultAnswer) {
    const int nn = questionNumber_ ? questionNumber_() : 0;
    const auto given = answers_.find(nn);
    // Two digits with a leading zero: question 3 shows as "@MSGVAR03".
    const QString label = QStringLiteral("@MSGVAR%1").arg(nn, 2, 10, QLatin1Char('0'));
    if (given == answers_.end()) {
        if (report_)
            report_(QStringLiteral("%1 \"%2\": default answer \"%3\"")
                        .arg(label, question, defaultAnswer));
        return std::nullopt;
    }
    if (report_)
        report_(QStringLiteral("%1 \"%2\": answered \"%3\"").arg(label, question, given->second));
    return given->second;
}

} // namespace ktr
