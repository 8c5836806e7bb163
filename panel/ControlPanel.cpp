#include "panel/ControlPanel.h"

#include "link/IoSettings.h"
#include "link/ProgramFolder.h"
#include "link/KtrError.h"
#include "link/PortAddress.h"
#include "link/NumberText.h"
#include "panel/PanelLayout.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <algorithm>

namespace ktr {

using C = Control;

ControlPanel::ControlPanel(AppState& state, InstrumentLink& link, ErrorSink& errors,
                           QObject* parent)
    : QObject(parent), state_(state), link_(link), errors_(errors),
      replies_(state, model_, link.log()),
      poll_(state, link, replies_,
            [this] {
                disconnectFor(LinkStatus::State::NoReply,
                              QStringLiteral("no reply to the status query"));
            }),
      commands_(state, model_, link) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    pollTimer_.setSingleShot(true);
    pollTimer_.setInterval(PollCycle::kTickInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &ControlPanel::onPollTimer);
    connect(&link_, &InstrumentLink::lineReceived, this, &ControlPanel::onLineReceived);
    replies_.setReadingObserver([this](int phase, int reading, const QString& text) {
        const int phases = state_.poll.measEnd == PollState::kThreePhaseMeasEnd ? 3 : 1;
        readings_.addReading(phase, static_cast<Quantity>(reading), text, phases);
    });
    // Shown from the event loop, not from inside the reply that failed to be logged: the box's
    // own event loop then keeps the poll, the readings and the watchdog going.
    connect(&readings_, &ReadingRecorder::loggingFailed, this,
            [this](const QString& message) { showErrorLater(message); });
    connect(&link_.sourcePort(), &SerialPort::closedByError, this,
            &ControlPanel::onSourcePortLost);
}

void ControlPanel::initialise(const QString& settingsPath) {
    PollState& poll = state_.poll;
    link_.setLinkBusy(false);
    link_.dropGpibDevice();
    state_.io.ioType = IoSettings::Serial;
    poll.userCommandPending = false;
    poll.autoCommandPending = false;
    poll.legacyFirmware = false;
    poll.statusReplyPending = false;
    poll.threePhaseMarker = QStringLiteral("3P");

    PanelLayout::resetReadings(model_);
    PanelLayout::showSinglePhaseLayout(model_, poll);
    model_.setText(C::Label15, QStringLiteral("---"));
    model_.setText(C::Edit3, QStringLiteral("0"));

    state_.programFolder = ProgramFolder::locate(QCoreApplication::applicationDirPath());
    state_.startDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);

    state_.io.gpibDeviceName = QStringLiteral("Device 1");
    state_.io.serialPort = QStringLiteral("2");
    runReported(errors_, [&] { IoSettingsFile::load(settingsPath, state_.io); });
    link_.setSerialMode(state_.io.ioType == IoSettings::Serial);
    link_.setDeviceName(state_.io.gpibDeviceName);
    state_.connectionStatus = QStringLiteral("Disconnected");

    model_.showOneOf(C::BitBtn7, C::BitBtn8);
    model_.showOneOf(C::BitBtn10, C::BitBtn9);
    // Exactly one of each switch pair, until the first read-back names the source's state.
    model_.showOneOf(C::BitBtn1, C::BitBtn2); // "Output OFF"
    model_.showOneOf(C::BitBtn4, C::BitBtn3); // "AUX OFF   "
    model_.showOneOf(C::BitBtn6, C::BitBtn5); // "Phase OFF"
    for (Control c : {C::Button5, C::Button6, C::Button7, C::Button8})
        model_.setVisible(c, false);

    runReported(errors_, [&] { link_.setupPorts(); });
    runReported(errors_, [&] { link_.probeSerialPorts(); });
    const QString sourcePath = link_.sourcePort().devicePath();
    if (link_.serialMode() && !link_.sourcePort().isOpen())
        setStatus(LinkStatus::State::PortNotOpen,
                  sourcePath.isEmpty()
                      ? QStringLiteral("no device gives COM%1").arg(state_.io.serialPort)
                  : PortAddress::looksLikeAddress(sourcePath)
                      ? QStringLiteral("COM%1 (%2) did not connect at start")
                            .arg(state_.io.serialPort, sourcePath)
                      : QStringLiteral("COM%1 missing at start, or held by another program")
                            .arg(state_.io.serialPort));
    else
        setStatus(LinkStatus::State::NotConnected);

    poll.queryMarker = 0;
    poll.pollIndex = 1;
    PollCycle::fillTable(poll);
}

void ControlPanel::connectLink() {
    if (link_.serialMode() && !link_.sourcePort().isOpen()) {
        SerialPort& port = link_.sourcePort();
        try {
            port.setPort(toInt32(state_.io.serialPort));
            port.open();
        } catch (const KtrError& e) {
            setStatus(LinkStatus::State::PortNotOpen, e.message());
            throw;
        }
        link_.logLine(QStringLiteral("COM%1: port opened").arg(port.port()));
    }
    if (link_.serialMode()) {
        link_.setLinkReady(); // the port is open, whoever opened it
    } else {
        link_.openGpibDevice(state_.io.gpibAddress, state_.io.ioType);
        link_.log().clearErrors();
        link_.setLinkReady();
    }
    if (link_.linkReady()) {
        state_.poll.pollIndex = PollState::kConnectIndex;
        // A status query left unanswered by an earlier connection must not trip the watchdog of
        // this one (with legacy firmware no status query would ever clear it).
        poll_.restart();
        startPoll();
    }
    model_.showOneOf(C::BitBtn8, C::BitBtn7);
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        model_.setEnabled(c, false);
    if (polling_)
        setStatus(LinkStatus::State::Polling);
}

void ControlPanel::disconnectLink() {
    stopPoll();
    link_.releaseGpibDevice();
    state_.connectionStatus = QStringLiteral("Disconnected");
    state_.identity.setAll(QStringLiteral("---"));
    model_.setText(C::Label15, state_.identity.model);
    model_.showOneOf(C::BitBtn7, C::BitBtn8);
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        model_.setEnabled(c, true);
    setStatus(LinkStatus::State::NotConnected);
}

void ControlPanel::disconnectFor(LinkStatus::State why, const QString& reason) {
    disconnectLink();
    setStatus(why, reason);
    link_.logLine(QStringLiteral("Disconnected: ") + reason);
}

void ControlPanel::onSourcePortLost(const QString& reason) {
    link_.logLine(QStringLiteral("COM%1: port closed").arg(link_.sourcePort().port()));
    const QString why = QStringLiteral("COM%1: %2").arg(link_.sourcePort().port()).arg(reason);
    if (polling_)
        disconnectFor(LinkStatus::State::PortLost, why);
    else
        setStatus(LinkStatus::State::PortLost, why);
}

void ControlPanel::setStatus(LinkStatus::State state, const QString& reason) {
    status_.set(state, reason);
    emit statusChanged();
}

QString ControlPanel::linkText() {
    return LinkStatus::linkText(state_.io, link_.serialMode(), link_.sourcePort().devicePath());
}

void ControlPanel::noteReplies() {
    if (replies_.repliesHandled() == repliesSeen_)
        return;
    repliesSeen_ = replies_.repliesHandled();
    status_.replyReceived(now_());
}

void ControlPanel::stopPollForPortSwitch() {
    stopPoll();
    state_.connectionStatus = QStringLiteral("Disconnected");
    model_.showOneOf(C::BitBtn7, C::BitBtn8);
    setStatus(LinkStatus::State::NotConnected);
}

void ControlPanel::quit() {
    stopPoll();
    link_.releaseGpibDevice();
}

void ControlPanel::closeDown(const QString& settingsPath) {
    link_.port(1).close();
    link_.port(2).close();
    IoSettingsFile::save(settingsPath, state_.io);
}

void ControlPanel::showErrorLater(const QString& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { errors_.showError(message); }, Qt::QueuedConnection);
}

void ControlPanel::tick() {
    // An error of the tick is shown once the tick is over, so that the poll timer is armed
    // again and the poll goes on while the box is open.
    try {
        poll_.tick();
    } catch (const KtrError& e) {
        showErrorLater(e.message());
    } catch (const std::exception& e) {
        showErrorLater(QString::fromLocal8Bit(e.what()));
    }
    noteReplies(); // GPIB replies are read within the tick
}

void ControlPanel::startPoll() {
    polling_ = true;
    schedule_.start(TickSchedule::Clock::now());
    armPollTimer(schedule_.due());
}

void ControlPanel::stopPoll() {
    polling_ = false;
    pollTimer_.stop();
    poll_.stop();
    // The readings of the cycle begun stay incomplete; the trend's lines break here.
    readings_.interrupt();
}

void ControlPanel::onPollTimer() {
    tick();
    // The tick may have stopped the poll (the watchdog), or an event loop inside it (an error
    // box) may have stopped and started it again: then the new start has armed the timer.
    if (polling_ && !pollTimer_.isActive())
        armPollTimer(schedule_.next(TickSchedule::Clock::now()));
}

void ControlPanel::armPollTimer(TickSchedule::Clock::time_point due) {
    using namespace std::chrono;
    const auto wait = due - TickSchedule::Clock::now();
    // Whole milliseconds, rounded up: the grid is kept by `due`, so rounding never adds up.
    const auto ms = duration_cast<milliseconds>(wait + microseconds(999)).count();
    pollTimer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, PollCycle::kTickInterval.count())));
}

void ControlPanel::onLineReceived(int port, const QByteArray& line) {
    if (port == 1 && link_.serialMode()) {
        // The source's line: matched to the query it answers. While the poll is stopped (or for
        // a console query) it is logged but fills no field.
        poll_.handleLine(line, polling_);
        if (polling_)
            noteReplies();
    } else {
        // A meter's line, or a line while the source is on GPIB: nobody on this side asked.
        link_.log().logLine(line);
    }
    emit lineHandled(port, line);
}

} // namespace ktr
