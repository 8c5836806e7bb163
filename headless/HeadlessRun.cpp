/*
 * Drives one windowless test run. exec calls prepare, which sets up the results recorder, loads
 * the test file, opens the link and configures the runner. It then ticks the runner from a 100 ms
 * timer inside a local event loop. onTimer brackets each step with beginStep and finishStep, while
 * lineReceived and rowWritten record replies and report rows as the link and runner signal them.
 * Every ending goes through stop, which keeps only the first reason, and endLoop, which sets
 * finished_ and quits the loop. Afterwards the session is closed, the recorder finished and the
 * files written, and exitStatus derives Stopped, Failed or Passed.
 */
#include "headless/HeadlessRun.h"

#include "results/ResultsSettings.h"

#include "link/DeviceText.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "testrun/ReportFile.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/TestFile.h"
#include "testrun/TextExport.h"
#include "testrun/TextFileBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace ktr {

namespace {

using Col = TestTable::Column;

// The text in report column 5 that marks a failed row; exec, junit and exitStatus count a row as
// failed only on an exact match with it.
const QString kErrorMark = QStringLiteral("Error!");

// Gives a path with the platform's separators for messages; on Windows, for example,
// "C:/tests/a.tst" is shown as "C:\tests\a.tst".
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Strips every trailing '\n' and '\r' in any order, so "1.23\r\n" becomes "1.23"; line ends inside
// the reply are kept.
QByteArray withoutLineEnd(QByteArray reply) {
    while (reply.endsWith('\n') || reply.endsWith('\r'))
        reply.chop(1);
    return reply;
}

} // namespace

// The timer is only configured here; exec starts it only after prepare succeeded, and PreciseTimer
// keeps the ticks close to the 100 ms step pace that step times are computed from.
HeadlessRun::HeadlessRun(RunOptions options, const PortMap& portMap,
                         std::function<void(const QString&)> print, QObject* parent)
    : QObject(parent), options_(std::move(options)), print_(std::move(print)), portMap_(portMap) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &HeadlessRun::onTimer);
}

HeadlessRun::~HeadlessRun() = default;

// With an empty print function every operator line is silently dropped.
void HeadlessRun::say(const QString& line) const {
    if (print_)
        print_(line);
}

void HeadlessRun::warn(const QString& line) const {
    say(QStringLiteral("warning: ") + line);
}

// ---------------------------------------------------------------------------------------------
// Before the run

int HeadlessRun::exec() {
    // The start time and date are taken before prepare, so the JUnit file and reports carry them
    // even when prepare throws; clock_ times both the whole run and each step.
    started_ = QDateTime::currentDateTime();
    startDate_ = QLocale().toString(started_.date(), QLocale::ShortFormat);
    clock_.start();
    // A failure while preparing becomes the stop reason instead of leaving exec, and ran then
    // stays false, so the runner is never started.
    try {
        prepare();
    } catch (const KtrError& e) {
        stop(e.message());
    }
    const bool ran = stopReason_.isEmpty();
    if (ran) {
        try {
            session_->runner().start();
            // The first step goes at once; the timer keeps the 100 ms pace from here.
            timer_.start();
            QTimer::singleShot(0, this, &HeadlessRun::onTimer);
            // A stop raised while the runner started has already called quit, and a quit issued
            // before exec does not carry into it, so the loop would otherwise wait forever.
            if (!finished_)
                loop_.exec();
        } catch (const KtrError& e) {
            stop(e.message());
        }
        // Reports the step that was going when the loop ended; finished_ is set by then, so this
        // last step never stops the run for a missing reply.
        finishStep();
    }
    if (session_) {
        // From here on the error list no longer speaks of the run.
        disconnect(&log_, nullptr, this, nullptr);
        try {
            // A failure while closing is only a warning and does not change the status.
            session_->close();
        } catch (const KtrError& e) {
            warn(e.message());
        }
    }
    // The recorder gets the stop reason, which is empty for a run that completed, and each note it
    // returns is printed as a warning.
    if (results_)
        for (const QString& note : results_->finish(stopReason_))
            warn(note);
    // Report and text files need a run that started; the JUnit file and the log below are written
    // even when prepare failed, so the JUnit file still holds the "run" error case.
    if (ran)
        writeFiles();
    try {
        if (!options_.junitFile.isEmpty())
            junit().write(options_.junitFile);
        // Files named on the command line were chosen by hand: a link there is followed.
        if (!options_.logFile.isEmpty())
            replaceFile(options_.logFile, log_.fileText(), LinkAtTarget::Follow);
    } catch (const KtrError& e) {
        // A failing JUnit or log write counts as a stop only if nothing stopped the run before, so
        // the status becomes Stopped while the first reason is kept.
        say(QStringLiteral("error: ") + e.message());
        if (stopReason_.isEmpty())
            stopReason_ = e.message();
    }

    // Taken after all files were written, so a write failure also makes the status Stopped.
    const int status = exitStatus();
    if (!stopReason_.isEmpty()) {
        say(QStringLiteral("stopped: ") + stopReason_);
    } else {
        // Row 0 of the report is its header, so rows count from 1; a report of rowCount 4 with one
        // marked row prints "3 report row(s), 1 marked Error!".
        const ReportTable& report = session_->runner().reportTable();
        int failed = 0;
        for (int r = 1; r < report.rowCount(); ++r)
            failed += report.cell(r, 5) == kErrorMark ? 1 : 0;
        say(QStringLiteral("%1: %2 report row(s), %3 marked Error!")
                .arg(status == Passed ? QStringLiteral("passed") : QStringLiteral("failed"))
                .arg(report.rowCount() - 1)
                .arg(failed));
    }
    return status;
}

void HeadlessRun::prepare() {
    // The run goes into the results database that --results names, else into the setting's.
    // The recorder starts first, so that a run an earlier start left unfinished is marked
    // interrupted even when this one cannot start.
    const ResultsSettings settings = ResultsSettings::load();
    // Recording is on when --results names a target or the setting is enabled, unless noResults
    // forbids it; an explicit target wins over the setting's, and the test file is stored with its
    // absolute path.
    if (!options_.noResults && (!options_.resultsTarget.isEmpty() || settings.enabled))
        results_ = std::make_unique<ResultsSession>(
            options_.resultsTarget.isEmpty() ? settings.target() : options_.resultsTarget,
            QFileInfo(options_.testFile).absoluteFilePath());
    loadTestFile();
    openLink();
    setUpRunner();
    // Attached last, once the table holds the file's rows and the runner is configured; header_ is
    // the same object the session fills.
    if (results_)
        results_->attach(session_->runner(), session_->table(), header_);
}

// Checks in order whether the file exists, is a folder, could be read and has any step, and throws
// on the first that fails; the other problems the reader reports are only warnings. The rows wait
// in fileRows_ until setUpRunner copies them.
void HeadlessRun::loadTestFile() {
    const QString& path = options_.testFile;
    const QFileInfo info(path);
    // Only builds the error, so each check can throw it with its own reason and the path in native
    // form.
    const auto cannot = [&](const QString& why) {
        return KtrError(QStringLiteral("Cannot read file '") + shown(path) +
                        QStringLiteral("': ") + why);
    };
    if (!info.exists())
        throw cannot(QStringLiteral("no such file"));
    if (info.isDir())
        throw cannot(QStringLiteral("it is a folder"));
    TestFile::Content content = TestFile::read(path);
    if (!content.readError.isEmpty())
        throw cannot(content.readError);
    if (content.rows.empty())
        throw cannot(QStringLiteral("it holds no test steps"));
    for (int row : content.badTimeRows)
        warn(QStringLiteral("row %1: Read Error Time !").arg(row));
    if (content.ignoredRows > 0)
        warn(QStringLiteral("%1 row line(s) after row %2 were ignored")
                 .arg(content.ignoredRows)
                 .arg(TestFile::kMaxSteps));
    if (content.cutLines > 0)
        warn(QStringLiteral("%1 line(s) too long were cut short").arg(content.cutLines));
    fileHeader_ = content.header;
    fileRows_ = std::move(content.rows);
}

void HeadlessRun::openLink() {
    // The same start values as the program's, then the link options or "KTRCON.cfg".
    io_.gpibDeviceName = QStringLiteral("Device 1");
    io_.serialPort = QStringLiteral("2");
    switch (options_.link) {
    case RunOptions::Link::FromSettings:
        // For the other three cases only the link type and its one value are set; everything else
        // in io_ keeps the start values above.
        IoSettingsFile::load(IoSettingsFile::defaultPath(), io_);
        break;
    case RunOptions::Link::SerialPort:
        io_.ioType = IoSettings::Serial;
        io_.serialPort = QString::number(options_.serialPort);
        break;
    case RunOptions::Link::GpibAddress:
        io_.ioType = IoSettings::GpibAddress;
        io_.gpibAddress = options_.gpibAddress;
        break;
    case RunOptions::Link::GpibName:
        io_.ioType = IoSettings::GpibDeviceName;
        io_.gpibDeviceName = options_.gpibName;
        break;
    }

    // log_, gpib_ and portMap_ are declared before link_ and session_, so members are destroyed in
    // reverse order and the link and session go before what they refer to.
    link_ = std::make_unique<InstrumentLink>(io_, log_, gpib_, portMap_);
    const bool serial = io_.ioType == IoSettings::Serial;
    link_->setSerialMode(serial);
    link_->setDeviceName(io_.gpibDeviceName);
    link_->setupPorts();
    link_->probeSerialPorts();
    // In serial mode the source port must be open. If its device path exists, the message explains
    // why it cannot be opened; otherwise it says the device is missing, for example "No device:
    // the source's port COM2 is not there".
    if (serial && !link_->sourcePort().isOpen()) {
        const QString path = link_->sourcePort().devicePath();
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            // The device is there, but the port search passed it over: say why it cannot be
            // opened rather than that it is missing.
            const QString why = PortMap::openProblem(path);
            throw KtrError(
                QStringLiteral("The source's port COM%1 cannot be opened: Cannot open port '%2'%3")
                    .arg(io_.serialPort, shown(path),
                         why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        throw KtrError(QStringLiteral("No device: the source's port COM%1 is not there%2")
                           .arg(io_.serialPort,
                                path.isEmpty() ? QString()
                                               : QStringLiteral(" ('%1')").arg(shown(path))));
    }

    session_ = std::make_unique<TestSession>(*link_, header_, variables_);
    // Failures while the session opens are printed as warnings and the run goes on.
    for (const QString& failure : session_->open())
        warn(failure);
    // In GPIB mode a handle of 0 or less means no device, and the first entry of the error list
    // supplies the reason; the errorAppended handler is connected only later, so these entries do
    // not stop the run by themselves.
    if (!serial && link_->gpibHandle() <= 0) {
        const QString which = io_.ioType == IoSettings::GpibAddress
                                  ? QStringLiteral("address %1").arg(io_.gpibAddress)
                                  : QStringLiteral("device '%1'").arg(io_.gpibDeviceName);
        QString why = log_.errors().value(0).trimmed();
        throw KtrError(QStringLiteral("No device: GPIB %1 cannot be opened%2")
                           .arg(which, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
}

void HeadlessRun::setUpRunner() {
    TestTable& table = session_->table();
    // Table rows start at 1, so file row k-1 fills table row k cell by cell.
    for (int k = 1; k <= int(fileRows_.size()); ++k) {
        const QStringList& cells = fileRows_[std::size_t(k - 1)];
        for (int c = 0; c < cells.size(); ++c)
            table.setCell(k, c, cells[c]);
    }

    TestRunner& runner = session_->runner();
    runner.headerFields = fileHeader_;
    // A serial number given as an option replaces the one from the file's header.
    if (options_.serialNumberGiven)
        runner.headerFields.serialNumber = options_.serialNumber;
    runner.startAtStep1 = true;
    runner.stopAtError = options_.stopAtError;
    runner.serialPlusOne = options_.serialPlusOne;
    // Autosave is off because writeFiles writes the report and text files after the run.
    runner.autoSaveOn = false;
    // Variables are numbered from 1, so variable 3 is stored in values[2].
    for (const auto& [nn, value] : options_.variables)
        variables_.values[std::size_t(nn - 1)] = value;

    // The first function gives the variable named by the current row's command keyword when a
    // question is asked; the second prints each answered line and also puts it in the
    // communication log.
    answers_ = std::make_unique<ScriptedAnswers>(
        options_.answers,
        [this] {
            const TestRunner& r = session_->runner();
            return Script::keyword(session_->table().cell(r.state().currentStep, Col::Command))
                .variable;
        },
        [this](const QString& line) {
            say(line);
            log_.logLine(line);
        });
    runner.setOperatorQuestion(answers_.get());

    // Every line from any port goes to lineReceived; which port it came from is ignored.
    connect(link_.get(), &InstrumentLink::lineReceived, this,
            [this](int, const QByteArray& line) { lineReceived(line); });
    connect(&runner, &TestRunner::reportRowWritten, this, &HeadlessRun::rowWritten);
    connect(&runner, &TestRunner::portOpenFailed, this, &HeadlessRun::warn);
    // Kept on the step so that finishStep can print a result for steps that write no report row.
    connect(&runner, &TestRunner::resultShown, this, [this](const QString& text) {
        if (step_)
            step_->shown = text;
    });
    // Every entry of the GPIB error list ends the run: a device that does not listen or answer
    // makes every later step meaningless.
    connect(&log_, &CommLog::errorAppended, this, [this](const QString& line) {
        // Blank entries of the error list are ignored; any other entry stops the run with its
        // trimmed text.
        if (line.trimmed().isEmpty())
            return;
        say(QStringLiteral("error: ") + line);
        stop(QStringLiteral("GPIB error: ") + line.trimmed());
    });
}

// ---------------------------------------------------------------------------------------------
// The run

void HeadlessRun::onTimer() {
    // Ticks still queued after endLoop, such as the zero-delay first one, do nothing.
    if (finished_)
        return;
    TestRunner& runner = session_->runner();
    // The runner switched its own timer off, so the run has ended.
    if (!runner.timerOn()) {
        endLoop();
        return;
    }
    // While a step dwells in its time, the same step goes on and no new record is started.
    const bool newStep = !runner.state().dwelling;
    if (newStep) {
        // Replies that came while this process waited for a processor are read before the
        // step is judged: a busy machine delays the reading, not the reply.
        for (int i = 1; i <= InstrumentLink::kPortCount && !finished_; ++i)
            link_->port(i).readArrived();
        if (finished_)
            return;
        // Closes the previous step first; a query that got no reply stops the run here.
        finishStep();
        if (finished_)
            return;
        // The record exists before the tick, so any rowWritten or resultShown signal during the
        // tick lands on the new step.
        step_ = StepRecord{};
        step_->startedMs = clock_.elapsed();
    }
    // Errors during a tick stop the run, with a standard exception's text decoded from the local
    // 8-bit encoding.
    try {
        runner.tick();
    } catch (const KtrError& e) {
        stop(e.message());
    } catch (const std::exception& e) {
        stop(QString::fromLocal8Bit(e.what()));
    }
    if (!runner.state().tableFault.isEmpty()) {
        // The table ended without END or SEND (a jump to a row that is no step, GOTO rows that
        // lead only to one another): a broken table must not pass.
        step_.reset();
        stop(runner.state().tableFault);
        return;
    }
    // Only the tick decides which row is current, so the step is filled in after it, and only for
    // a new step.
    if (newStep && step_)
        beginStep();
    // While the runner's timer is on, the next tick takes over.
    if (finished_ || runner.timerOn())
        return;
    const int row = runner.state().currentStep;
    // A PAUSE that the runner allows to resume is continued at once without an operator and is
    // noted in the log and on the console.
    if (Script::keyword(session_->table().cell(row, Col::Command)).keyword ==
            Script::Keyword::Pause &&
        runner.state().resumeAllowed) {
        const QString line = QStringLiteral("PAUSE at step %1: continued at once")
                                 .arg(session_->table().cell(row, Col::Nr));
        log_.logLine(line);
        say(line);
        runner.continueRun();
        return;
    }
    // The table ended: END, SEND or a reading with "Stop at Error".
    // The reply to the step before came in before this step began, so nothing is outstanding.
    endLoop();
}

// Fills in the step the last tick took.
void HeadlessRun::beginStep() {
    const TestTable& table = session_->table();
    const int row = session_->runner().state().currentStep;
    const QString& cell = table.cell(row, Col::Command);
    step_->row = row;
    step_->nr = table.cell(row, Col::Nr);
    step_->command = Script::substituteVariable(cell, variables_);
    // Keyword rows never wait for a reply.
    const bool keyword = Script::keyword(cell).keyword != Script::Keyword::None;
    // The serial path applies to a row that is no GPIB command and is either a COM command or sent
    // while the link is in serial mode.
    const bool serialPath =
        !Script::isGpibCommand(cell) && (Script::isComCommand(cell) || link_->serialMode());
    // A COM command is judged by its text; any other row is judged by its command with the
    // variables filled in.
    const QString sent = Script::isComCommand(cell) ? Script::comText(cell) : step_->command;
    step_->expectsReply = !keyword && serialPath && Script::isQuery(sent);
    // The tick that sent the command is the step's first; a step still dwelling has the ticks
    // left plus that one.
    const RunState& state = session_->runner().state();
    // A step dwelling with 4 ticks left gets (4 + 1) × 100 = 500 ms; a step that does not dwell
    // gets 100 ms.
    step_->timeMs = (state.dwelling ? state.dwellTicks + 1 : 1) * kTickIntervalMs;
    // rowWritten ran during the tick, before the command was known, so the row's command is filled
    // in here.
    if (step_->reportRow > 0)
        rows_[std::size_t(step_->reportRow - 1)].command = step_->command;
}

// Ends the step that was going: its progress line, and a query that got no reply stops the run.
void HeadlessRun::finishStep() {
    // A row of 0 means beginStep never filled this record, so nothing is printed.
    if (!step_ || step_->row == 0) {
        step_.reset();
        return;
    }
    // The record is cleared before printing, so a second call for the same step does nothing.
    const StepRecord s = *step_;
    step_.reset();
    const TestRunner& runner = session_->runner();
    QString result = s.shown;
    QString mark;
    // A step with a report row shows its result and mark from report columns 3 and 5 instead of
    // the last shown text.
    if (s.reportRow > 0) {
        result = runner.reportTable().cell(s.reportRow, 3);
        mark = runner.reportTable().cell(s.reportRow, 5);
    }
    // A line then reads, for example, "step 4: MEAS? -> 1.23  Error!".
    QString line = QStringLiteral("step %1: %2").arg(s.nr, s.command);
    if (!result.isEmpty())
        line += QStringLiteral(" -> ") + result;
    if (!mark.isEmpty())
        line += QStringLiteral("  ") + mark;
    say(line);
    if (s.expectsReply && !s.replied && !finished_)
        stop(QStringLiteral("step %1: no reply to '%2' within the step's time (%3 ms)")
                 .arg(s.nr, s.command)
                 .arg(s.timeMs));
}

void HeadlessRun::lineReceived(const QByteArray& line) {
    // Every line from a port goes to the communication log, as the program's log shows it.
    log_.logLine(line);
    // Lines are logged even after the end, but they are evaluated only during the run.
    if (finished_)
        return;
    // Any line counts as the current step's reply, whatever its content.
    if (step_)
        step_->replied = true;
    try {
        // Evaluating may write a report row through rowWritten, or throw, which stops the run.
        session_->evaluateReply(line);
    } catch (const KtrError& e) {
        stop(e.message());
        return;
    }
    // A reading outside its limits with "Stop at Error" ends the run here.
    if (!session_->runner().timerOn())
        endLoop();
}

void HeadlessRun::rowWritten(int row) {
    const TestRunner& runner = session_->runner();
    // The vector grows to the row number, so writing row 3 into an empty vector creates rows 1 and
    // 2 as defaults.
    if (rows_.size() < std::size_t(row))
        rows_.resize(std::size_t(row));
    RowRecord& record = rows_[std::size_t(row - 1)];
    // A row written again loses its earlier record.
    record = RowRecord{};
    // A row with a result came from a reply; the others are commands that sent no query.
    if (!runner.reportTable().cell(row, 3).isEmpty())
        record.reply = fromDevice(withoutLineEnd(runner.evaluation().lastReply));
    // Without a current step the row keeps an empty command and 0 seconds; otherwise the time runs
    // from the step's start to the row's writing.
    if (step_) {
        step_->reportRow = row;
        step_->replied = true;
        record.command = step_->command;
        record.seconds = double(clock_.elapsed() - step_->startedMs) / 1000.0;
    }
}

void HeadlessRun::interrupt(const QString& why) {
    // Uses the same path as any other stop, so a reason set earlier wins.
    stop(why);
}

void HeadlessRun::stop(const QString& why) {
    // Only the first reason is kept; later calls only end the loop again.
    if (stopReason_.isEmpty())
        stopReason_ = why;
    endLoop();
}

void HeadlessRun::endLoop() {
    // Can be called more than once, and a quit has no effect while the loop is not running.
    finished_ = true;
    timer_.stop();
    loop_.quit();
}

// ---------------------------------------------------------------------------------------------
// After the run

void HeadlessRun::writeFiles() {
    const TestRunner& runner = session_->runner();
    // Skips an empty path. A write that returns true lost characters and only warns; a write error
    // becomes the stop reason if there is none yet.
    const auto attempt = [this](const QString& path, const std::function<bool()>& write) {
        if (path.isEmpty())
            return;
        try {
            if (write())
                warn(TextFileBuilder::lossyMessage(path));
        } catch (const KtrError& e) {
            say(QStringLiteral("error: ") + e.message());
            if (stopReason_.isEmpty())
                stopReason_ = e.message();
        }
    };
    attempt(options_.reportFile, [&] {
        return ReportFile::write(options_.reportFile, runner.reportTable(), header_, startDate_,
                                 LinkAtTarget::Follow);
    });
    attempt(options_.textFile, [&] {
        return TextExport::write(options_.textFile, runner.reportTable(), header_, startDate_,
                                 LinkAtTarget::Follow);
    });
}

JUnitReport HeadlessRun::junit() const {
    JUnitReport j;
    // completeBaseName drops only the last suffix, so "a.b.tst" gives the suite name "a.b".
    j.suiteName = QFileInfo(options_.testFile).completeBaseName();
    j.started = started_;
    j.seconds = double(clock_.elapsed()) / 1000.0;
    QString link;
    if (io_.ioType == IoSettings::Serial)
        link = QStringLiteral("COM") + io_.serialPort;
    else if (io_.ioType == IoSettings::GpibAddress)
        link = QStringLiteral("GPIB address %1").arg(io_.gpibAddress);
    else
        link = QStringLiteral("GPIB device ") + io_.gpibDeviceName;
    j.properties = {{QStringLiteral("test file"), options_.testFile},
                    {QStringLiteral("link"), link},
                    {QStringLiteral("reporter"), header_.reporter},
                    {QStringLiteral("unit"), header_.unit},
                    {QStringLiteral("serial number"), header_.serialNumber},
                    {QStringLiteral("date"), startDate_}};

    // Without a session, because prepare failed before the link opened, the report holds only the
    // "run" error case.
    if (session_) {
        const ReportTable& report = session_->runner().reportTable();
        for (int r = 1; r < report.rowCount(); ++r) {
            const QStringList cells = report.row(r);
            // A report row with no record gets an empty command and reply and 0 seconds.
            const RowRecord record =
                std::size_t(r) <= rows_.size() ? rows_[std::size_t(r - 1)] : RowRecord{};
            // Report columns: 0 Nr., 1 comment, 2 lower limit, 3 result, 4 upper limit, 5 mark.
            const QString& nr = cells[0];
            const QString& comment = cells[1];
            JUnitReport::Case c;
            c.name = QStringLiteral("row %1, step %2: %3")
                         .arg(r)
                         .arg(nr, comment.isEmpty() ? record.command : comment);
            c.seconds = record.seconds;
            c.failed = cells[5] == kErrorMark;
            if (c.failed) {
                // A result that begins with "no number in the reply" has no reading, so its
                // message names no limits.
                const bool reading = !cells[3].startsWith(QStringLiteral("no number in the reply"));
                c.message = reading ? QStringLiteral("step %1 '%2': result %3 outside %4 ... %5, "
                                                     "reply '%6'")
                                          .arg(nr, record.command, cells[3], cells[2], cells[4],
                                               record.reply)
                                    : QStringLiteral("step %1 '%2': %3")
                                          .arg(nr, record.command, cells[3]);
                c.details = QStringLiteral("Step: %1\nCommand: %2\nComment: %3\nReply: %4\n"
                                           "Lower limit: %5\nResult: %6\nUpper limit: %7\n")
                                .arg(nr, record.command, comment, record.reply, cells[2],
                                     cells[3], cells[4]);
            }
            j.cases.push_back(c);
        }
    }
    // A stopped run adds one case named "run" that counts as an error rather than a failure.
    if (!stopReason_.isEmpty()) {
        JUnitReport::Case c;
        c.name = QStringLiteral("run");
        c.error = true;
        c.message = stopReason_;
        c.details = stopReason_ + QLatin1Char('\n');
        j.cases.push_back(c);
    }
    // system-out gets every log line and system-err the GPIB error list.
    for (const QString& line : log_.lines())
        j.systemOut.append(line);
    j.systemErr = log_.errors();
    return j;
}

int HeadlessRun::exitStatus() const {
    // Stopped outranks failed rows; one marked row is enough for Failed.
    if (!stopReason_.isEmpty())
        return Stopped;
    const ReportTable& report = session_->runner().reportTable();
    for (int r = 1; r < report.rowCount(); ++r)
        if (report.cell(r, 5) == kErrorMark)
            return Failed;
    return Passed;
}

} // namespace ktr
