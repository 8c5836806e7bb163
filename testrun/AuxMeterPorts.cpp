/*
 * Tracks the auxiliary port slots over a RunnerLink using two flag arrays that start all false.
 * assign() fills assigned_ from the found ports and clears touched_. openUsed() checks the test
 * table through usedSlots() and opens only slots that are used, assigned and still closed, marking
 * each one touched. closeAll() closes exactly the touched slots and then clears the marks. During
 * a run, sendToCom() sends by port number, and sendToExternalMeter() opens slot 0 when needed and
 * marks it touched, so closeAll() closes it as well.
 */
#include "testrun/AuxMeterPorts.h"

#include "link/KtrError.h"
#include "testrun/NumberReader.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/TestTable.h"

#include <algorithm>

namespace ktr {

namespace {

// Slot 0 logs as "CIACOM2 " and slot 9 as "CIACOM11 ", each with a trailing space before the
// entry.
QString slotName(int slot) {
    return QStringLiteral("CIACOM") + QString::number(slot + 2) + QLatin1Char(' ');
}

// The step rows a run can reach (through a GOTO or a jump on a failed limit, any of them).
constexpr int kFirstRow = 1;
// Both bounds are inclusive in usedSlots' loop, so 200 rows are checked.
constexpr int kLastRow = 200;

} // namespace

// The check is an exact text match, and outside serial mode no entry is skipped.
bool AuxMeterPorts::skipped(const QString& entry) const {
    return link_.serialMode() && entry == link_.sourceSerialPort();
}

// A slot without its own found entry logs its port number, so a skipped slot still gets a readable
// label; the size test covers a found list that has shrunk since assign().
QString AuxMeterPorts::entry(int slot) const {
    const QStringList found = link_.foundPorts();
    if (assigned_[std::size_t(slot)] && slot < found.size())
        return found[slot];
    return QString::number(link_.auxPortNumber(slot));
}

// Clearing touched_ means ports opened before this call are no longer closed by closeAll().
void AuxMeterPorts::assign() {
    assigned_.fill(false);
    touched_.fill(false);
    const QStringList found = link_.foundPorts();
    // Twelve found ports give ten slots; three found ports fill slots 0 to 2, and slots 3 to 9
    // stay unassigned and keep their earlier port numbers.
    const int slotCount = std::min<int>(int(found.size()), RunnerLink::kAuxSlots);
    for (int slot = 0; slot < slotCount; ++slot) {
        if (skipped(found[slot]))
            continue;
        // readInteger takes the entry's leading sign and digits, and an entry without them gives
        // 0.
        link_.setAuxPortNumber(slot, NumberReader::readInteger(found[slot]));
        assigned_[std::size_t(slot)] = true;
    }
}

std::array<bool, RunnerLink::kAuxSlots> AuxMeterPorts::usedSlots(const TestTable& table) const {
    std::array<bool, RunnerLink::kAuxSlots> used{};
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        const QString& command = table.cell(row, TestTable::Column::Command);
        if (Script::isComCommand(command)) {
            const int comPort = Script::comPortNumber(command);
            for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot)
                if (assigned_[std::size_t(slot)] && link_.auxPortNumber(slot) == comPort)
                    used[std::size_t(slot)] = true;
        } else if (link_.serialMode() && !Script::externalMeterText(command).isEmpty()) {
            // Only slot 0 is marked for external-meter text, and only on a serial link; in other
            // modes such rows mark nothing.
            used[0] = true;
        }
    }
    return used;
}

QStringList AuxMeterPorts::openUsed(const TestTable& table) {
    QStringList errors;
    const std::array<bool, RunnerLink::kAuxSlots> used = usedSlots(table);
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot) {
        const std::size_t s = std::size_t(slot);
        // A slot without a found port (slot 0 beside the source's own port) is opened by the
        // external-meter step itself, as it always was.
        if (!used[s] || !assigned_[s] || link_.auxPortOpen(slot))
            continue;
        // The mark is set before the open attempt, so closeAll() also closes a slot whose open
        // failed.
        touched_[s] = true;
        link_.logLine(slotName(slot) + entry(slot) + QStringLiteral(" open") +
                      QString::number(link_.auxPortNumber(slot)));
        try {
            link_.openAuxPort(slot);
        } catch (const KtrError& e) {
            errors.append(e.message());
        }
    }
    return errors;
}

void AuxMeterPorts::closeAll() {
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot) {
        const std::size_t s = std::size_t(slot);
        if (!touched_[s])
            continue;
        link_.logLine(slotName(slot) + entry(slot) + QStringLiteral(" close"));
        link_.closeAuxPort(slot);
    }
    touched_.fill(false);
}

int AuxMeterPorts::sendToCom(int comPort, const QByteArray& text) {
    int sent = 0;
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot) {
        // The match is by port number alone, not by assigned_, and closed slots are neither sent
        // to nor counted.
        if (link_.auxPortNumber(slot) == comPort && link_.auxPortOpen(slot)) {
            link_.sendToAuxPort(slot, text);
            ++sent;
        }
    }
    return sent;
}

void AuxMeterPorts::sendToExternalMeter(const QByteArray& text) {
    // If openAuxPort throws, touched_[0] is already set and the send is skipped.
    if (!link_.auxPortOpen(0)) {
        touched_[0] = true;
        link_.openAuxPort(0);
    }
    link_.sendToAuxPort(0, text);
}

} // namespace ktr
