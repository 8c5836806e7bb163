/*
 * Connects the power source and the meters over eleven SerialPort objects and one GPIB device
 * handle used through GpibLibrary. The constructor creates ports 1 to 11 and forwards each port's
 * lineReceived with its number; setupPorts later assigns their port numbers. GPIB exchanges run
 * through gpibExchange, which sets linkBusy_ around sendCommand and readReply so that an
 * overlapping exchange is skipped; releaseGpibDevice checks the same flag. A GPIB failure goes to
 * the CommLog error list as one heading line followed by the three lines of decodeGpibStatus.
 */
#include "link/InstrumentLink.h"

#include "link/DeviceText.h"
#include "link/KtrError.h"
#include "link/NumberText.h"

#include <QScopeGuard>

#include <algorithm>
#include <iterator>

namespace ktr {

namespace {

// Open parameters for a device by primary address: board 0, no secondary address, 10 s until
// the timeout is set, EOI with the last byte, no end-of-string character.
constexpr int kBoard = 0;
constexpr int kSecondaryAddress = 0;
constexpr int kSendEoi = 1;
constexpr int kEosMode = 0;

// Each mask is tested on its own, so several names can appear; every name carries its leading
// space so they join without separators.
struct StatusBit {
    int mask;
    const char* name;
};

// The status word's bits, in the order the report names them.
constexpr StatusBit kStatusBits[] = {
    {0x8000, " ERR"},  {0x4000, " TMO"},   {0x2000, " END"},   {0x1000, " SRQI"},
    {0x0800, " RQS"},  {0x0400, " SPOLL"}, {0x0200, " EVENT"}, {0x0100, " CMPL"},
    {0x0080, " LOK"},  {0x0040, " REM"},   {0x0020, " CIC"},   {0x0010, " ATN"},
    {0x0008, " TACS"}, {0x0004, " LACS"},  {0x0002, " DTAS"},  {0x0001, " DCAS"},
};

struct ErrorText {
    int code;
    const char* text;
};

// A code not listed here leaves the IBERR line with nothing after "IBERR=".
constexpr ErrorText kErrorTexts[] = {
    {0, " EDVR <DOS Error>"},
    {1, " ECIC <Not CIC>"},
    {2, " ENOL <No Listener>"},
    {3, " EADR <Address Error>"},
    {4, " EARG <Invalid Arguments>"},
    {5, " ESAC <Not System Controller>"},
    {6, " EABO <Operation aborted>"},
    {7, " ENEB <No GPIB board>"},
    {10, " EOIP <Async I/I in progress>"},
    {11, " ECAP <No Capability>"},
    {12, " EFSO <File Error>"},
    {14, " EBUS <Command error>"},
    {15, " ESTB <Status byte lost>"},
    {16, " ESRQ <SRQ Stuck On>"},
    {20, " ETAB <Table Overflow>"},
    {252, " ECFG <Incorrect board>"},
};

} // namespace

InstrumentLink::InstrumentLink(IoSettings& settings, CommLog& log, GpibLibrary& gpib,
                               const PortMap& map, QObject* parent)
    : QObject(parent), settings_(settings), log_(log), gpib_(gpib), map_(map),
      deviceName_(settings.gpibDeviceName) {
    // Ports are numbered 1 to 11 outside and held at 0 to 10; the lambda captures i by value so
    // each port's signal carries its own number.
    for (int i = 1; i <= kPortCount; ++i) {
        auto& port = ports_[static_cast<size_t>(i - 1)];
        port = std::make_unique<SerialPort>(map_);
        connect(port.get(), &SerialPort::lineReceived, this,
                [this, i](const QByteArray& line) { emit lineReceived(i, line); });
    }
}

InstrumentLink::~InstrumentLink() = default;

SerialPort& InstrumentLink::port(int i) {
    if (i < 1 || i > kPortCount)
        throw KtrError(QStringLiteral("No serial port object %1").arg(i));
    return *ports_[static_cast<size_t>(i - 1)];
}

void InstrumentLink::setupPorts() {
    // toInt32 throws KtrError on a non-integer setting before any port is changed; ports 2 to 11
    // all get kMeterPortStartNumber.
    port(1).setPort(toInt32(settings_.serialPort));
    for (int i = 2; i <= kPortCount; ++i)
        port(i).setPort(kMeterPortStartNumber);
}

bool InstrumentLink::sendCommand(const QByteArray& text) {
    gpib_.ibwrt(gpibHandle_, text);
    const GpibStatus s = gpib_.status();
    // The count must match exactly: a 10-byte command of which 7 were counted is a failure even
    // without ERR in the status word.
    if (s.ibcnt != text.size() || (s.ibsta & gpib::ERR)) {
        reportGpibError(QStringLiteral("IBWRT failed while writing ") + fromDevice(text));
        return false;
    }
    return true;
}

QByteArray InstrumentLink::readReply() {
    // Set first so that the early return for a closed device counts as a failed read.
    lastReadFailed_ = true;
    if (gpibHandle_ == 0)
        return {};
    // One byte more than ibrd is asked for, all zeroed, so the buffer always ends in a zero byte.
    char buffer[kReplyMax + 1] = {};
    gpib_.ibrd(gpibHandle_, buffer, kReplyMax);
    const GpibStatus s = gpib_.status();
    // A library may count beyond the buffer or below zero on failure: never trust it further.
    const long received = std::clamp<long>(s.ibcnt, 0, kReplyMax);
    // E.g. ibcnt 250 gives 200 bytes; ibcnt 0 is always a failure, even with ERR clear.
    lastReadFailed_ = s.ibcnt == 0 || (s.ibsta & gpib::ERR);
    if (lastReadFailed_)
        reportGpibError(QStringLiteral("IBRD failed"));
    return QByteArray(buffer, static_cast<qsizetype>(received));
}

void InstrumentLink::openGpibDevice(int address, int ioType) {
    // Only a positive handle counts as open; a negative one left by a failed open lets the next
    // call try again.
    if (gpibHandle_ > 0)
        return;
    const QString name = deviceName_;
    if (ioType == IoSettings::GpibDeviceName)
        gpibHandle_ = gpib_.ibfind(toDevice(name));
    else if (ioType == IoSettings::GpibAddress)
        gpibHandle_ =
            gpib_.ibdev(kBoard, address, kSecondaryAddress, gpib::T10s, kSendEoi, kEosMode);
    else
        return; // no open call, so no status of one to look at

    // Read straight after the open call, so it describes that call's outcome.
    const int error = gpib_.status().iberr;
    if (gpibHandle_ < 0 && error == gpib::EDVR) {
        for (const QString& line :
             {QStringLiteral("IBFIND Couldn't find device ") + name,
              QStringLiteral("   Make sure that you have assigned the name ") + name,
              QStringLiteral("   to the meter with the CBCONF.EXE program.  Make sure that"),
              QStringLiteral("   the meter is configured for the address that you specified"),
              QStringLiteral("   with CBCONF.EXE."), QString()})
            log_.appendError(line);
    } else if (gpibHandle_ < 0 && error == gpib::ECFG) {
        for (const QString& line :
             {QStringLiteral("Board type is incorrect"),
              QStringLiteral(
                  "   The board type specified in GPIB.CFG does not match the installed"),
              QStringLiteral(
                  "   board.  Run CBCONF.EXE and check the board type that is set there."),
              QStringLiteral("   Make sure that it matches the type of board that is installed in"),
              QStringLiteral("   your system."), QString()})
            log_.appendError(line);
    } else if (gpibHandle_ > 0) {
        // The device is opened with T10s and then given the shorter T3s for its exchanges; a
        // device found by name gets T3s here as well.
        gpib_.ibtmo(gpibHandle_, gpib::T3s);
    }
}

void InstrumentLink::releaseGpibDevice() {
    // Does nothing in serial mode or while an exchange holds linkBusy_.
    if (serialMode_ || linkBusy_)
        return;
    linkBusy_ = true;
    // The guard clears linkBusy_ on every way out of this scope, also when a call throws.
    const auto done = qScopeGuard([this] { linkBusy_ = false; });
    gpib_.ibclr(gpibHandle_);
    gpib_.ibloc(gpibHandle_);
}

void InstrumentLink::reportGpibError(const QString& text) {
    log_.appendError(text);
    // The status is read again here, so no other GPIB call may come between the failing call and
    // this report.
    for (const QString& line : decodeGpibStatus(gpib_.status()))
        log_.appendError(line);
}

QStringList InstrumentLink::decodeGpibStatus(const GpibStatus& status) {
    QString bits = QStringLiteral("   IBSTA=");
    for (const StatusBit& bit : kStatusBits) {
        if (status.ibsta & bit.mask)
            bits += QLatin1StringView(bit.name);
    }
    QString error = QStringLiteral("   IBERR=");
    const auto known = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                    [&](const ErrorText& e) { return e.code == status.iberr; });
    if (known != std::end(kErrorTexts))
        error += QLatin1StringView(known->text);
    return {bits, error, QStringLiteral("   IBCNT=") + QString::number(status.ibcnt)};
}

void InstrumentLink::probeSerialPorts() {
    // An entry that holds no valid address makes its number missing; the operator reads why.
    for (const QString& problem : map_.entryProblems())
        log_.appendError(QStringLiteral("Port map entry ignored: ") + problem);
    foundPorts_ = map_.enumerate();
    const QString count = QString::number(foundPorts_.size());
    for (const QString& entry : std::as_const(foundPorts_)) {
        logLine(QStringLiteral("COM") + entry + QStringLiteral(": port found - Ports: ") + count);
        // Port 1 opens only for the entry equal to the configured serialPort and only in serial
        // mode; linkReady_ is set just then.
        if (entry == settings_.serialPort && serialMode_) {
            sourcePort().open();
            linkReady_ = true;
            logLine(QStringLiteral("COM") + entry + QStringLiteral(": port opend"));
        }
    }
}

bool InstrumentLink::gpibExchange(const QByteArray& command, QByteArray* reply) {
    if (linkBusy_)
        return false;
    linkBusy_ = true;
    const auto done = qScopeGuard([this] { linkBusy_ = false; });
    const bool sent = sendCommand(command);
    // Without a reply pointer the result is true even when the write failed; sendCommand has
    // already reported that failure.
    if (!reply)
        return true;
    if (sent) {
        *reply = readReply();
    } else {
        // A query the device did not take has no reply to wait for: reading would only block
        // for the whole bus timeout (no device at the address, device gone) at every tick.
        reply->clear();
        lastReadFailed_ = true;
    }
    return true;
}

void InstrumentLink::openSourcePort() {
    // No-op outside serial mode or when port 1 is already open.
    if (!serialMode_ || sourcePort().isOpen())
        return;
    SerialPort& port = sourcePort();
    // The number is taken from the settings each time, so a port chosen since the last open is
    // used.
    port.setPort(toInt32(settings_.serialPort));
    port.open();
    logLine(QStringLiteral("COM%1: port opened").arg(port.port()));
}

QString InstrumentLink::sourcePortAdvice(const QString& openError, const QString& serialPort) {
    // Both values go in with one arg call, so a "%1" or "%2" inside the error text is not
    // substituted again.
    return QStringLiteral("%1\n\nThe source's port COM%2 is not open: check that the source is "
                          "plugged in and switched on (or choose its port in I/O Configuration), "
                          "then try again.")
        .arg(openError, serialPort);
}

// In GPIB mode gpibExchange's return value is not looked at, so a command sent while linkBusy_ is
// set is skipped without notice.
void InstrumentLink::sendToSource(const QByteArray& command) {
    if (serialMode_)
        sourcePort().send(command);
    else
        gpibExchange(command);
}

} // namespace ktr
