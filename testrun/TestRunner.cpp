#include "testrun/TestRunner.h"

#include "link/DeviceText.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/KtrError.h"
#include "testrun/NumberReader.h"
#include "testrun/PadText.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/SerialNumber.h"
#include "testrun/StepTime.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>

namespace ktr {

namespace {

using Col = TestTable::Column;
using Script::Keyword;

const QString kGoto = QStringLiteral("GOTO");
const QString kNext = QStringLiteral("NEXT");
const QString kNoReport = QStringLiteral("0");
const QString kRawReport = QStringLiteral("2");
const QString kPause = QStringLiteral("PAUSE");
const QString kErrorMark = QStringLiteral("Error!");
// How many characters of a reply without a number its result text quotes.
constexpr qsizetype kQuotedReplyChars = 40;

// The result text of a reply that holds no number: its start, with control characters shown as
// "?" so that the report's lines and cells stay whole.
QString noNumberText(const QByteArray& body) {
    QString quoted = fromDevice(body.left(kQuotedReplyChars));
    for (QChar& c : quoted)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return QStringLiteral("no number in the reply: ") + quoted;
}

// A chain of "GOTO" rows that lead to one another is followed within one tick; a chain this long
// has no step to arrive at and ends the run.
constexpr int kMaxChainedJumps = 10000;

// The reply without the line end(s) at its end.
QByteArray withoutLineEnd(const QByteArray& reply) {
    qsizetype n = reply.size();
    while (n > 0 && (reply[n - 1] == '\n' || reply[n - 1] == '\r'))
        --n;
    return reply.left(n);
}

bool isStepRow(int row) {
    return row >= TestRunner::kFirstStep && row <= TestRunner::kLastStep;
}

QString noSuchStep(int row) {
    return QStringLiteral("Test ended: there is no step %1 (steps are %2 to %3)")
        .arg(row)
        .arg(TestRunner::kFirstStep)
        .arg(TestRunner::kLastStep);
}

} // namespace

ReportHeader TestRunner::defaultHeaderFields() {
    return {QStringLiteral("Zelbor-Electronic"), QStringLiteral("KTR Power Source"),
            QStringLiteral("0505000120")};
}

TestRunner::TestRunner(TestTable& table, ReportHeader& header, TestVariables& variables,
                       RunnerLink& link, RunClock& clock, QObject* parent)
    : QObject(parent), table_(table), header_(header), variables_(variables), link_(link),
      clock_(clock) {
    state_.loopFresh.fill(true);
}

const QString& TestRunner::cell(int column) const {
    return table_.cell(state_.currentStep, column);
}

void TestRunner::setTimer(bool on) {
    if (timerOn_ == on)
        return;
    timerOn_ = on;
    emit timerChanged(on);
}

void TestRunner::showResult(const QString& text) {
    resultField_ = text;
    emit resultShown(text);
}

void TestRunner::setResultRed(bool red) {
    if (resultRed_ == red)
        return;
    resultRed_ = red;
    emit resultRedChanged(red);
}

// ---------------------------------------------------------------------------------------------
// The tick

void TestRunner::tick() {
    try {
        keywordStep_ = false;
        bool going = true;
        if (!state_.dwelling)
            going = takeNextStep();
        if (going && cell(Col::Command) == kGoto)
            going = followGoto();
        if (going) {
            keywordStep(state_.currentStep);
            const QString command = Script::substituteVariable(cell(Col::Command), variables_);
            if (state_.running && !keywordStep_)
                deviceStep(cell(Col::Command), command);
            if (state_.dwellTicks > 0 && --state_.dwellTicks == 0) {
                state_.running = true;
                state_.dwelling = false;
            }
        }
    } catch (...) {
        // The rest of the tick is skipped, but a single step still stops after its one tick.
        if (state_.singleStepPending) {
            setTimer(false);
            state_.singleStepPending = false;
        }
        throw;
    }
    if (state_.singleStepPending)
        setTimer(false);
    state_.lastStep = state_.currentStep;
    state_.singleStepPending = false;
    evaluation_.measuredValue = 0;
    evaluation_.lowerLimitValue = 0;
    evaluation_.upperLimitValue = 0;
    evaluation_.resultMark.clear();
    setResultRed(false);
}

bool TestRunner::takeNextStep() {
    if (state_.pendingJump > 0) {
        const int target = state_.pendingJump;
        state_.pendingJump = 0;
        if (!isStepRow(target)) {
            endRun(noSuchStep(target));
            return false;
        }
        state_.currentStep = target;
        emit stepShown(cell(Col::Nr));
    } else {
        if (state_.currentStep + 1 > kLastStep) {
            endRun(QStringLiteral("Test ended: step %1 passed without END").arg(kLastStep));
            return false;
        }
        state_.currentStep = std::max(state_.currentStep, 0) + 1;
    }
    state_.dwellTicks = StepTime::dwellTicks(cell(Col::Time));
    return true;
}

bool TestRunner::followGoto() {
    for (int jumps = 0; cell(Col::Command) == kGoto; ++jumps) {
        if (jumps == kMaxChainedJumps) {
            endRun(QStringLiteral("Test ended: GOTO rows lead only to one another"));
            return false;
        }
        const int row = state_.currentStep;
        const std::size_t r = std::size_t(row);
        if (state_.loopFresh[r])
            state_.loopCount[r] = NumberReader::readInteger(cell(Col::Value3));
        int target;
        if (state_.loopCount[r] < 1) {
            state_.loopFresh[r] = true;
            target = row + 1;
            if (target > kLastStep) {
                endRun(QStringLiteral("Test ended: step %1 passed without END").arg(kLastStep));
                return false;
            }
        } else {
            state_.loopFresh[r] = false;
            --state_.loopCount[r];
            target = NumberReader::readInteger(cell(Col::Value1));
            if (!isStepRow(target)) {
                endRun(noSuchStep(target));
                return false;
            }
        }
        state_.currentStep = target;
    }
    return true;
}

void TestRunner::endRun(const QString& why) {
    stopRun(why);
    state_.tableFault = why;
}

void TestRunner::stopRun(const QString& why) {
    state_.stopReason = why;
    setTimer(false);
    state_.running = false;
    state_.dwelling = false;
    state_.resumeAllowed = false;
    state_.pendingJump = 0;
    showResult(why);
}

void TestRunner::keywordStep(int row) {
    const Script::KeywordMatch match = Script::keyword(table_.cell(row, Col::Command));
    if (match.keyword == Keyword::None)
        return;
    keywordStep_ = true;
    double* variable =
        match.variable > 0 ? &variables_.values[std::size_t(match.variable - 1)] : nullptr;
    switch (match.keyword) {
    case Keyword::None:
    case Keyword::Goto: // followed before the keywords
        break;
    case Keyword::Pause:
        if (timerOn_)
            state_.resumeAllowed = true;
        setTimer(false);
        showResult(kPause);
        break;
    case Keyword::End:
    case Keyword::Send:
        setTimer(false);
        state_.running = false;
        state_.endedAt = row;
        if (autoSaveOn && state_.currentStep > 1 && autoSave_)
            autoSave_(header_);
        break;
    case Keyword::SysTime:
        showResult(QLocale::system().toString(clock_.timeOfDay(), QLocale::LongFormat));
        break;
    case Keyword::StartTime:
        if (state_.running) {
            stopwatch_.counterFrequency = clock_.counterFrequency();
            stopwatch_.startCount = clock_.counterValue();
        }
        break;
    case Keyword::ReadTime:
        if (state_.running) {
            stopwatch_.readCount = clock_.counterValue();
            stopwatch_.elapsedCount = stopwatch_.readCount - stopwatch_.startCount;
            stopwatch_.elapsedSeconds =
                stopwatch_.counterFrequency > 0
                    ? static_cast<long double>(stopwatch_.elapsedCount) /
                          static_cast<long double>(stopwatch_.counterFrequency)
                    : 0.0L;
        }
        showResult(QString::number(double(stopwatch_.elapsedSeconds), 'f', 3));
        break;
    case Keyword::MsgVar:
        *variable = askOperatorValue(cell(Col::Comment), cell(Col::Value1));
        break;
    case Keyword::SetVar:
        *variable = NumberReader::readReal(cell(Col::Value1));
        break;
    case Keyword::AddVar:
        *variable += NumberReader::readReal(cell(Col::Value1));
        break;
    case Keyword::SubVar:
        *variable -= NumberReader::readReal(cell(Col::Value1));
        if (*variable < 0)
            *variable = 0;
        break;
    }
}

double TestRunner::askOperatorValue(const QString& question, const QString& defaultAnswer) {
    if (timerOn_)
        state_.resumeAllowed = true;
    setTimer(false);
    showResult(kPause);
    QString answer = defaultAnswer;
    if (question_) {
        if (std::optional<QString> given = question_->ask(question, defaultAnswer))
            answer = *given;
    }
    const double value = NumberReader::readReal(answer);
    if (state_.resumeAllowed) {
        setTimer(true);
        state_.resumeAllowed = false;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// The device step

void TestRunner::deviceStep(const QString& cellText, const QString& command) {
    showResult(QString());
    bool serial = link_.serialMode();
    if (Script::isGpibCommand(cellText))
        serial = false;
    else if (Script::isComCommand(cellText))
        serial = true;
    if (serial)
        serialPath(cellText, command);
    else
        gpibPath(cellText, command);
    if (state_.dwellTicks > 0) {
        state_.running = false;
        state_.dwelling = true;
    }
}

void TestRunner::serialPath(const QString& cellText, QString command) {
    evaluation_.meterStep = false;
    int comPort = 0;
    if (Script::isComCommand(cellText)) {
        evaluation_.meterStep = true;
        comPort = Script::comPortNumber(cellText);
        command = Script::comText(cellText);
    }
    const QByteArray meterText = Script::externalMeterText(cellText);
    if (!meterText.isEmpty())
        aux_.sendToExternalMeter(meterText);
    emit commentShown(cell(Col::Comment));
    emit limitsShown(cell(Col::LowerLimit), cell(Col::UpperLimit));
    const QByteArray line = toDevice(command) + '\n';
    if (evaluation_.meterStep)
        aux_.sendToCom(comPort, line);
    else
        sendToSource(line);
    emit stepShown(cell(Col::Nr));
    if (!Script::isQuery(command))
        addReportRow(QString(), QString(), QString(), QString());
}

void TestRunner::sendToSource(const QByteArray& line) {
    try {
        link_.sendToSourcePort(line);
    } catch (const KtrError&) {
        // The source's port is gone (closed after a line error, or never opened): every later
        // step would fail the same way, each with its own message, and the operator could not
        // stop the run between them. The run ends here; the error goes on to be shown once.
        // Not a fault of the table: the error itself says what went wrong.
        stopRun(QStringLiteral("Test stopped: COM%1 is not open (Start opens it again)")
                    .arg(link_.sourceSerialPort()));
        throw;
    }
}

void TestRunner::gpibPath(const QString& cellText, QString command) {
    if (link_.linkBusy())
        return;
    evaluation_.meterStep = false;
    const bool addressed = Script::isGpibCommand(cellText);
    const int savedAddress = link_.gpibAddress();
    if (addressed) {
        evaluation_.meterStep = true;
        const int address = Script::gpibAddress(cellText);
        link_.setGpibAddress(address);
        link_.dropGpibDevice();
        link_.openGpibDevice(address, IoSettings::GpibAddress);
        command = Script::gpibText(cellText);
    }
    link_.setLinkBusy(true);
    {
        const auto done = qScopeGuard([this] { link_.setLinkBusy(false); });
        link_.sendCommand(toDevice(command) + '\n');
        emit stepShown(cell(Col::Nr));
        emit limitsShown(cell(Col::LowerLimit), cell(Col::UpperLimit));
        emit commentShown(cell(Col::Comment));
        if (Script::isQuery(command))
            evaluateReply(link_.readReply());
        else
            addReportRow(QString(), QString(), QString(), QString());
    }
    if (addressed) {
        link_.setGpibAddress(savedAddress);
        link_.dropGpibDevice();
        link_.openGpibDevice(savedAddress, link_.ioType());
        evaluation_.meterStep = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Readings and the report

void TestRunner::evaluateReply(const QByteArray& lastReply) {
    Evaluation& e = evaluation_;
    e.lastReply = lastReply;
    // The reply without its line end: what a "Show" = "2" row shows, and what the source's
    // reply rule reads, so a long reply reads as its number.
    const QByteArray body = withoutLineEnd(lastReply);
    QString readText; // the text the reading rule took the number from
    if (e.meterStep) {
        const qsizetype k = (lastReply.contains('\n') ? 1 : 0) + (lastReply.contains('\r') ? 1 : 0);
        e.resultText = fromDevice(lastReply.left(lastReply.size() - k));
        readText = e.resultText;
    } else {
        e.resultText = fromDevice(body.left(5));
        readText = body.size() > 10 ? fromDevice(body) : e.resultText;
    }
    e.measuredValue = NumberReader::readReal(readText);
    if (!e.meterStep && body.mid(5, 2) == "mA")
        e.measuredValue /= 1000;
    e.lowerLimitValue = NumberReader::readReal(cell(Col::LowerLimit));
    e.upperLimitValue = NumberReader::readReal(cell(Col::UpperLimit));

    setResultRed(false);
    e.resultMark.clear();
    // A reply without a digit (noise, an error text, an empty line) is no reading: it fails the
    // step whatever its limits, with the failure jump of a reading below the lower limit.
    const bool noNumber = !NumberReader::holdsNumber(readText);
    if (noNumber) {
        failLimit(Col::Value1);
    } else {
        if (!(e.measuredValue >= e.lowerLimitValue))
            failLimit(Col::Value1);
        if (!(e.measuredValue <= e.upperLimitValue))
            failLimit(Col::Value3);
    }

    showResult(e.resultText);
    QString result;
    if (noNumber)
        result = noNumberText(body);
    else if (cell(Col::Show) == kRawReport)
        result = fromDevice(body);
    else
        result = Script::reportNumber(e.measuredValue);
    addReportRow(Script::reportNumber(e.lowerLimitValue), Script::reportNumber(e.upperLimitValue),
                 result, e.resultMark);
    e.meterStep = false;
}

void TestRunner::failLimit(int jumpColumn) {
    setResultRed(true);
    evaluation_.resultMark = kErrorMark;
    if (stopAtError) {
        setTimer(false);
        state_.resumeAllowed = true;
        return;
    }
    const QString& target = cell(jumpColumn);
    state_.pendingJump = target == kNext ? 0 : NumberReader::readInteger(target);
}

void TestRunner::addReportRow(const QString& lower, const QString& upper, const QString& result,
                              const QString& mark) {
    if (cell(Col::Show) != kNoReport) {
        const int row = state_.reportRow;
        report_.setRow(row, {cell(Col::Nr), cell(Col::Comment), lower, result, upper, mark});
        if (!mark.isEmpty())
            ++state_.failedRows;
        report_.setRowCount(row + 1);
        text_.appendRowLine();
        ++state_.reportRow;
        emit reportRowWritten(row);
    }
    showResult(result);
}

void TestRunner::startReport() {
    state_.reportRow = 1;
    state_.failedRows = 0;
    text_.clear(state_.reportRow);
    text_.appendFixedLine(QStringLiteral("Test-Report"));
    text_.appendFixedLine(QString());
    text_.appendFixedLine(
        QStringLiteral("Reporter:      Unit:               Serial #:           "));
    text_.appendFixedLine(padText(header_.reporter, 15, false) + padText(header_.unit, 20, false) +
                          padText(header_.serialNumber, 20, false));
    text_.appendFixedLine(QString());
    text_.setBold(true);
    text_.appendFixedLine(
        QStringLiteral("Step Comment         Lower Limit Test Result Upper Limit"));
    report_.writeTitles();
    emit reportStarted();
}

void TestRunner::replaceTextReport(const QStringList& lines) {
    text_.clear(state_.reportRow);
    text_.setBold(true);
    for (const QString& line : lines)
        text_.appendFixedLine(line);
}

// ---------------------------------------------------------------------------------------------
// Run controls

void TestRunner::resetForRun() {
    state_.running = true;
    state_.dwelling = false;
    state_.resumeAllowed = false;
    state_.loopFresh.fill(true);
    state_.pendingJump = 0;
    state_.tableFault.clear();
    state_.stopReason.clear();
    state_.endedAt = 0;
    state_.started = true;
}

void TestRunner::copyHeaderFields() {
    header_ = headerFields;
    emit dateFieldReset();
}

void TestRunner::incrementSerialField() {
    headerFields.serialNumber = incrementSerialNumber(headerFields.serialNumber);
    emit serialNumberFieldChanged(headerFields.serialNumber);
}

bool TestRunner::tableUsesSourcePort() const {
    // Every row a run can reach (a GOTO or a failed limit may jump anywhere): anything but a
    // keyword or a command for another instrument goes to the source.
    for (int row = kFirstStep; row <= kLastStep; ++row) {
        const QString& command = table_.cell(row, Col::Command);
        if (Script::keyword(command).keyword == Keyword::None && !Script::isComCommand(command) &&
            !Script::isGpibCommand(command))
            return true;
    }
    return false;
}

void TestRunner::openSourcePort() {
    if (!link_.serialMode() || link_.sourcePortOpen() || !tableUsesSourcePort())
        return;
    // The source's port was lost (unplugged, or closed after a line error) and may be back:
    // open it as Connect does, so the operator need not leave the window to get it again.
    try {
        link_.openSourcePort();
    } catch (const KtrError& e) {
        throw KtrError(InstrumentLink::sourcePortAdvice(e.message(), link_.sourceSerialPort()));
    }
}

void TestRunner::openUsedPorts() {
    // Before the timer is on: a message box about a port runs its own event loop.
    for (const QString& message : aux_.openUsed(table_))
        emit portOpenFailed(message);
}

bool TestRunner::atEnd() const {
    return state_.endedAt > 0 && state_.lastStep == state_.endedAt;
}

void TestRunner::start() {
    openSourcePort();
    openUsedPorts();
    state_.currentStep = startAtStep1 ? 0 : state_.lastStep;
    resetForRun();
    // A Single Step clicked just before would otherwise stop this run after one tick.
    state_.singleStepPending = false;
    setTimer(true);
    if (serialPlusOne)
        incrementSerialField();
    copyHeaderFields();
    startReport();
}

void TestRunner::pause() {
    if (timerOn_)
        state_.resumeAllowed = true;
    setTimer(false);
}

void TestRunner::continueRun() {
    if (state_.resumeAllowed)
        setTimer(true);
    state_.resumeAllowed = false;
}

void TestRunner::singleStep() {
    // The test ends at END: a Single Step after it would run the rows below it into this run's
    // report (and one from step 1 would start a new report with the next serial number).
    if (atEnd()) {
        emit stayedAtEnd(state_.endedAt);
        return;
    }
    openSourcePort();
    openUsedPorts();
    state_.currentStep = state_.lastStep;
    resetForRun();
    setTimer(true);
    state_.singleStepPending = true;
    copyHeaderFields();
    if (state_.currentStep == 0) {
        incrementSerialField();
        startReport();
    }
}

void TestRunner::cellClicked(int row) {
    state_.lastStep = std::clamp(row, kFirstStep, kLastStep) - 1;
    // The operator chose where to go on, also after an END.
    state_.endedAt = 0;
}

void TestRunner::newTest() {
    setTimer(false);
    const bool bold = text_.bold();
    state_ = RunState{};
    state_.loopFresh.fill(true);
    evaluation_.meterStep = false;
    report_.setRowCount(2);
    report_.setRow(1, {});
    text_.clear(state_.reportRow);
    text_.setBold(bold);
    showResult(QString());
    setResultRed(false);
    emit reportCleared();
}

} // namespace ktr
