#include "testrun/AuxMeterPorts.h"

#include "link/KtrError.h"
#include "testrun/NumberReader.h"

#include <algorithm>

namespace ktr {

namespace {

QString slotName(int slot) {
    return QStringLiteral("CIACOM") + QString::number(slot + 2) + QLatin1Char(' ');
}

} // namespace

bool AuxMeterPorts::skipped(const QString& entry) const {
    return link_.serialMode() && entry == link_.sourceSerialPort();
}

QStringList AuxMeterPorts::openAll() {
    QStringList errors;
    const QStringList found = link_.foundPorts();
    const int slotCount = std::min<int>(int(found.size()), RunnerLink::kAuxSlots);
    for (int slot = 0; slot < slotCount; ++slot) {
        const QString& entry = found[slot];
        if (skipped(entry))
            continue;
        const int number = NumberReader::readInteger(entry);
        link_.setAuxPortNumber(slot, number);
        link_.logLine(slotName(slot) + entry + QStringLiteral(" open") + QString::number(number));
        if (link_.auxPortOpen(slot))
            continue;
        try {
            link_.openAuxPort(slot);
        } catch (const KtrError& e) {
            errors.append(e.message());
        }
    }
    return errors;
}

void AuxMeterPorts::closeAll() {
    const QStringList found = link_.foundPorts();
    const int slotCount = std::min<int>(int(found.size()), RunnerLink::kAuxSlots);
    for (int slot = 0; slot < slotCount; ++slot) {
        const QString& entry = found[slot];
        if (skipped(entry))
            continue;
        link_.setAuxPortNumber(slot, NumberReader::readInteger(entry));
        link_.logLine(slotName(slot) + entry + QStringLiteral(" close"));
        link_.closeAuxPort(slot);
    }
}

int AuxMeterPorts::sendToCom(int comPort, const QByteArray& text) {
    int sent = 0;
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot) {
        if (link_.auxPortNumber(slot) == comPort && link_.auxPortOpen(slot)) {
            link_.sendToAuxPort(slot, text);
            ++sent;
        }
    }
    return sent;
}

void AuxMeterPorts::sendToExternalMeter(const QByteArray& text) {
    if (!link_.auxPortOpen(0))
        link_.openAuxPort(0);
    link_.sendToAuxPort(0, text);
}

} // namespace ktr
