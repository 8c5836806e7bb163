#include "panel/ControlPanel.h"

#include "link/IoSettings.h"
#include "panel/PanelLayout.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLocale>

namespace ktr {

using C = Control;

ControlPanel::ControlPanel(AppState& state, InstrumentLink& link, ErrorSink& errors,
                           QObject* parent)
    : QObject(parent), state_(state), link_(link), errors_(errors),
      replies_(state, model_, link.log()), poll_(state, link, replies_, [this] { disconnectLink(); }),
      commands_(state, model_, link) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    pollTimer_.setInterval(PollCycle::kTickInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &ControlPanel::tick);
    connect(&link_, &InstrumentLink::lineReceived, this, &ControlPanel::onLineReceived);
    replies_.setReadingObserver([this](int phase, int reading, const QString& text) {
        const int phases = state_.poll.measEnd == PollState::kThreePhaseMeasEnd ? 3 : 1;
        readings_.addReading(phase, static_cast<Quantity>(reading), text, phases);
    });
    connect(&readings_, &ReadingRecorder::loggingFailed, this,
            [this](const QString& message) { errors_.showError(message); });
    connect(&link_.sourcePort(), &SerialPort::closedByError, this, [this](const QString&) {
        link_.logLine(QStringLiteral("COM%1: port closed").arg(link_.sourcePort().port()));
    });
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

    state_.programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + '/');
    state_.startDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);

    state_.io.gpibDeviceName = QStringLiteral("Device 1");
    state_.io.serialPort = QStringLiteral("2");
    runReported(errors_, [&] { IoSettingsFile::load(settingsPath, state_.io); });
    link_.setSerialMode(state_.io.ioType == IoSettings::Serial);
    link_.setDeviceName(state_.io.gpibDeviceName);
    state_.connectionStatus = QStringLiteral("Disconnected");

    model_.showOneOf(C::BitBtn7, C::BitBtn8);
    model_.showOneOf(C::BitBtn10, C::BitBtn9);
    for (Control c : {C::Button5, C::Button6, C::Button7, C::Button8})
        model_.setVisible(c, false);

    runReported(errors_, [&] { link_.setupPorts(); });
    runReported(errors_, [&] { link_.probeSerialPorts(); });

    poll.queryMarker = 0;
    poll.pollIndex = 1;
    PollCycle::fillTable(poll);
}

void ControlPanel::connectLink() {
    if (!link_.serialMode()) {
        link_.openGpibDevice(state_.io.gpibAddress, state_.io.ioType);
        link_.log().clearErrors();
        link_.setLinkReady();
    }
    if (link_.linkReady()) {
        state_.poll.pollIndex = PollState::kConnectIndex;
        // A status query left unanswered by an earlier connection must not trip the watchdog of
        // this one (with legacy firmware no status query would ever clear it).
        state_.poll.statusReplyPending = false;
        pollTimer_.start();
    }
    model_.showOneOf(C::BitBtn8, C::BitBtn7);
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        model_.setEnabled(c, false);
}

void ControlPanel::disconnectLink() {
    pollTimer_.stop();
    readings_.interrupt();
    link_.releaseGpibDevice();
    state_.connectionStatus = QStringLiteral("Disconnected");
    state_.identity.setAll(QStringLiteral("---"));
    model_.setText(C::Label15, state_.identity.model);
    model_.showOneOf(C::BitBtn7, C::BitBtn8);
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        model_.setEnabled(c, true);
}

void ControlPanel::stopPollForPortSwitch() {
    pollTimer_.stop();
    readings_.interrupt();
    state_.connectionStatus = QStringLiteral("Disconnected");
    model_.showOneOf(C::BitBtn7, C::BitBtn8);
}

void ControlPanel::quit() {
    pollTimer_.stop();
    readings_.interrupt();
    link_.releaseGpibDevice();
}

void ControlPanel::closeDown(const QString& settingsPath) {
    link_.port(1).close();
    link_.port(2).close();
    IoSettingsFile::save(settingsPath, state_.io);
}

void ControlPanel::tick() {
    runReported(errors_, [this] { poll_.tick(); });
}

void ControlPanel::onLineReceived(int port, const QByteArray& line) {
    replies_.handleReply(line);
    emit lineHandled(port, line);
}

} // namespace ktr
