#pragma once

#include "testrun/RunnerLink.h"

#include <QByteArray>
#include <QStringList>

#include <array>

namespace ktr {

class TestTable;

// The ten auxiliary serial ports of the test runner: which found port each slot takes when the
// test window opens, which of them the test table uses and opens, the open and close lines in
// the communication log, where a "@COMnn" command goes, and the external meter on the first
// auxiliary port.
//
// Slot i takes the i-th entry of the found ports (at most ten); on a serial link the source's own
// port is skipped and its slot stays closed. Slots are taken by position, not packed.
//
// A port is opened only when the table uses it: opening raises DTR and RTS, which resets or
// disturbs equipment on ports that are no meter of this test (a fixture, a board that resets on
// DTR). The ports in use are a "@COMnn" step's port and, on a serial link, the first auxiliary
// slot for the external-meter words.
class AuxMeterPorts {
public:
    explicit AuxMeterPorts(RunnerLink& link) : link_(link) {}

    // When the test window opens: gives each slot its found port. Nothing is opened yet.
    void assign();
    // Opens the slots that `table` uses and that are not open, each with its line
    // "CIACOM<i+2> <entry> open<number>" in the log. A port that cannot be opened stays closed
    // and the others are still opened; the messages of the failures are returned, in slot order.
    QStringList openUsed(const TestTable& table);
    // When the test window closes: logs "CIACOM<i+2> <entry> close" and closes each slot that was
    // opened (or tried) since assign().
    void closeAll();

    // Sends `text` on every open slot whose port number is `comPort`; returns how many got it.
    // Throws when a send fails.
    int sendToCom(int comPort, const QByteArray& text);
    // The external meter: opens slot 0 when it is closed (throws KtrError "Cannot open port ...")
    // and sends `text` on it.
    void sendToExternalMeter(const QByteArray& text);

    // The slots that `table` uses: those given the port of a "@COMnn" step, and slot 0 for the
    // external-meter words on a serial link.
    std::array<bool, RunnerLink::kAuxSlots> usedSlots(const TestTable& table) const;

private:
    // Whether found-port entry i has no slot: the source's own port on a serial link.
    bool skipped(const QString& entry) const;
    // The found-port entry of a slot as the log lines show it.
    QString entry(int slot) const;

    RunnerLink& link_;
    std::array<bool, RunnerLink::kAuxSlots> assigned_{}; // given a found port by assign()
    std::array<bool, RunnerLink::kAuxSlots> touched_{};  // opened or tried since assign()
};

} // namespace ktr
