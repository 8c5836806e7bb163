/*
 * Applies the choices in the I/O settings dialog to the shared io settings and to the instrument
 * link. Static helpers decide which inputs each I/O type enables, convert between port list
 * entries and port numbers, and check GPIB addresses; bad input raises KtrError. The per-field
 * handlers change one setting at a time. accept() applies the whole dialog: the device name, then
 * the port handling for the chosen type, then dropping the GPIB device and saving the settings
 * file.
 */
#include "panel/IoConfigController.h"

#include "link/KtrError.h"
#include "link/PortMap.h"
#include "panel/ControlPanel.h"

namespace ktr {

namespace {
// Closes the source's port, gives it the number SerialPort holds and opens it again.
void reopenSourcePort(ControlPanel& panel) {
    // The text is parsed as decimal before anything else, so a bad text throws while the port is
    // still open as it was.
    bool ok = false;
    const QString& text = panel.state().io.serialPort;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        throw KtrError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    SerialPort& port = panel.link().sourcePort();
    port.close();
    port.setPort(number);
    port.open();
}
} // namespace

IoConfigController::IoConfigController(ControlPanel& panel) : panel_(panel) {}

// The three flags follow the member order of Enabled; an unknown type enables all three.
IoConfigController::Enabled IoConfigController::enabledFor(int ioType) {
    switch (ioType) {
    case IoSettings::Serial:
        return {true, false, false};
    case IoSettings::GpibDeviceName:
        return {false, false, true};
    case IoSettings::GpibAddress:
        return {false, true, false};
    default:
        return {true, true, true};
    }
}

QString IoConfigController::portNumberOf(const QString& entry) {
    // Assumes a three-letter prefix. For example, "COM12 (host)" gives "12", and "COM3" gives "3"
    // because mid(3, -1) takes the rest.
    const qsizetype address = entry.indexOf(QStringLiteral(" ("));
    return entry.mid(3, address < 0 ? -1 : address - 3);
}

QString IoConfigController::entryOf(const PortMap& map, const QString& number) {
    const QString entry = QStringLiteral("COM") + number;
    bool ok = false;
    // A number that does not parse gives the plain "COM" entry.
    const int n = number.toInt(&ok);
    if (!ok)
        return entry;
    const PortMap::MapEntry mapped = map.mapEntry(n);
    // Only ports mapped to the network get the " (address)" suffix, which portNumberOf removes
    // again.
    if (mapped.kind != PortMap::MapEntry::Kind::Network)
        return entry;
    return entry + QStringLiteral(" (") + mapped.address.text() + QLatin1Char(')');
}

qint32 IoConfigController::parseAddress(const QString& text) {
    bool ok = false;
    // The text is trimmed, so " 12 " is accepted; the range check comes after the parse.
    const qint32 value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw KtrError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    if (value < kLowestGpibAddress || value > kHighestGpibAddress)
        throw KtrError(QStringLiteral("GPIB address %1 is outside the range %2 ... %3")
                           .arg(value)
                           .arg(kLowestGpibAddress)
                           .arg(kHighestGpibAddress));
    return value;
}

void IoConfigController::selectIoType(int index) {
    panel_.state().io.ioType = index;
    // Only the Serial type puts the link in serial mode.
    panel_.link().setSerialMode(index == IoSettings::Serial);
}

void IoConfigController::selectPort(const QString& entry) {
    IoSettings& io = panel_.state().io;
    InstrumentLink& link = panel_.link();
    const QString oldPort = io.serialPort;
    io.serialPort = portNumberOf(entry);
    // The poll is stopped before the port is closed and reopened.
    panel_.stopPollForPortSwitch();
    link.logLine(QStringLiteral("COM%1: port closed").arg(oldPort));
    // If this throws, serialPort already holds the new number, and the "port opened" line is not
    // logged.
    reopenSourcePort(panel_);
    link.logLine(QStringLiteral("COM%1: port opened").arg(io.serialPort));
}

void IoConfigController::enterAddress(const QString& text) {
    // parseAddress throws before the assignment, so a bad address leaves the stored one unchanged.
    panel_.state().io.gpibAddress = parseAddress(text);
}

void IoConfigController::enterDeviceName(const QString& text) {
    panel_.state().io.gpibDeviceName = text;
    panel_.link().setDeviceName(text);
}

void IoConfigController::accept(const QString& addressText, const QString& deviceNameText,
                                const QString& settingsPath) {
    IoSettings& io = panel_.state().io;
    InstrumentLink& link = panel_.link();
    enterDeviceName(deviceNameText);
    switch (io.ioType) {
    case IoSettings::Serial:
        reopenSourcePort(panel_);
        break;
    case IoSettings::GpibDeviceName:
        link.sourcePort().close();
        break;
    case IoSettings::GpibAddress:
        // A bad address throws here, so the port is not closed, the device is not dropped and
        // nothing is saved.
        io.gpibAddress = parseAddress(addressText);
        link.sourcePort().close();
        break;
    default:
        break;
    }
    // Done for every I/O type, after the port handling.
    link.dropGpibDevice();
    IoSettingsFile::save(settingsPath, io);
}

} // namespace ktr
