#include "panel/ControlPanel.h"

#include "link/IoSettings.h"
#include "link/ProgramFolder.h"
#include "link/KtrError.h"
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
    if (link_.serialMode() && !link_.sourcePort().isOpen())
        setStatus(LinkStatus::State::PortNotOpen,
                  link_.sourcePort().devicePath().isEmpty()
                      ? QStringLiteral("no device gives COM%1").arg(state_.io.serialPort)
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

void ControlPanel::tick() {
    runReported(errors_, [this] { poll_.tick(); });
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
    // While the poll is stopped no query is outstanding: a line (the reply to a console command,
    // a late or unsolicited line) is logged but fills no field.
    if (polling_) {
        replies_.handleReply(line);
        noteReplies();
    } else {
        link_.log().logLine(line);
    }
    emit lineHandled(port, line);
}

} // namespace ktr
