/*
 * Forwards each RunnerLink call to the InstrumentLink and keeps no state of its own beyond the
 * link reference. The source's serialPort, ioType and gpibAddress values are read and written
 * directly in the link's settings. Each auxiliary slot reaches its port through aux(), so slot
 * numbering is decided in one place.
 */
#include "testrun/LinkRunnerAdapter.h"

namespace ktr {

// Slot 0 is port 2 and slot 9 is port 11; no range check is made here, so keeping the slot in
// range is up to the caller.
SerialPort& LinkRunnerAdapter::aux(int slot) const {
    return link_.port(slot + 2);
}

bool LinkRunnerAdapter::serialMode() const {
    return link_.serialMode();
}

QString LinkRunnerAdapter::sourceSerialPort() const {
    // AuxMeterPorts compares found-port entries with this settings text to skip the source's own
    // port.
    return link_.settings().serialPort;
}

QStringList LinkRunnerAdapter::foundPorts() const {
    return link_.foundPorts();
}

int LinkRunnerAdapter::ioType() const {
    return link_.settings().ioType;
}

int LinkRunnerAdapter::gpibAddress() const {
    return link_.settings().gpibAddress;
}

// The address is written into the link's settings, so later reads of gpibAddress see it.
void LinkRunnerAdapter::setGpibAddress(int address) {
    link_.settings().gpibAddress = address;
}

bool LinkRunnerAdapter::sourcePortOpen() const {
    // This checks the source port itself, never an auxiliary slot.
    return link_.sourcePort().isOpen();
}

void LinkRunnerAdapter::openSourcePort() {
    link_.openSourcePort();
}

void LinkRunnerAdapter::sendToSourcePort(const QByteArray& text) {
    link_.sourcePort().send(text);
}

int LinkRunnerAdapter::auxPortNumber(int slot) const {
    return aux(slot).port();
}

void LinkRunnerAdapter::setAuxPortNumber(int slot, int number) {
    aux(slot).setPort(number);
}

bool LinkRunnerAdapter::auxPortOpen(int slot) const {
    return aux(slot).isOpen();
}

void LinkRunnerAdapter::openAuxPort(int slot) {
    aux(slot).open();
}

void LinkRunnerAdapter::closeAuxPort(int slot) {
    aux(slot).close();
}

void LinkRunnerAdapter::sendToAuxPort(int slot, const QByteArray& text) {
    aux(slot).send(text);
}

bool LinkRunnerAdapter::linkBusy() const {
    return link_.linkBusy();
}

void LinkRunnerAdapter::setLinkBusy(bool busy) {
    link_.setLinkBusy(busy);
}

void LinkRunnerAdapter::dropGpibDevice() {
    link_.dropGpibDevice();
}

void LinkRunnerAdapter::openGpibDevice(int address, int ioType) {
    link_.openGpibDevice(address, ioType);
}

void LinkRunnerAdapter::sendCommand(const QByteArray& text) {
    link_.sendCommand(text);
}

QByteArray LinkRunnerAdapter::readReply() {
    return link_.readReply();
}

void LinkRunnerAdapter::logLine(const QString& text) {
    link_.logLine(text);
}

} // namespace ktr
