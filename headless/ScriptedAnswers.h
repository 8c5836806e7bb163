#pragma once

#include "testrun/OperatorQuestion.h"

#include <QString>
#include <functional>
#include <map>

namespace ktr {

// The operator of a run without a window: question nn ("@MSGVARnn") gets the answer given for nn,
// otherwise its default stands. Each question and the answer it got are reported as a line.
class ScriptedAnswers : public OperatorQuestion {
public:
    // `questionNumber` tells which question (1 ... 10) the runner is asking.
    ScriptedAnswers(std::map<int, QString> answers, std::function<int()> questionNumber,
                    std::function<void(const QString&)> report)
        : answers_(std::move(answers)), questionNumber_(std::move(questionNumber)),
          report_(std::move(report)) {}

    std::optional<QString> ask(const QString& question, const QString& defaultAnswer) override;

private:
    std::map<int, QString> answers_;
    std::function<int()> questionNumber_;
    std::function<void(const QString&)> report_;
};

} // namespace ktr
