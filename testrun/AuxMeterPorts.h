#pragma once

#include "testrun/RunnerLink.h"

#include <QByteArray>
#include <QStringList>

namespace ktr {

// The ten auxiliary serial ports of the test runner: which found port each slot takes when the
// test window opens, the open and close lines in the communication log, where a "@COMnn"
// command goes, and the external meter on the first auxiliary port.
//
// Slot i takes the i-th entry of the found ports (at most ten); on a serial link the source's own
// port is skipped and its slot stays closed. Slots are taken by position, not packed.
class AuxMeterPorts {
public:
    explicit AuxMeterPorts(RunnerLink& link) : link_(link) {}

    // Gives each slot its found port, logs "CIACOM<i+2> <entry> open<number>" and opens it. A
    // port that cannot be opened stays closed and the others are still opened; the messages of
    // the failures are returned, in slot order, for the operator.
    QStringList openAll();
    // Logs "CIACOM<i+2> <entry> close" and closes each slot that openAll gave a port (with the
    // same skip rule, so also a slot that failed to open).
    void closeAll();

    // Sends `text` on every open slot whose port number is `comPort`; returns how many got it.
    // Throws when a send fails.
    int sendToCom(int comPort, const QByteArray& text);
    // The external meter: opens slot 0 when it is closed (throws KtrError "Cannot open port ...")
    // and sends `text` on it.
    void sendToExternalMeter(const QByteArray& text);

private:
    // Whether found-port entry i has no slot: the source's own port on a serial link.
    bool skipped(const QString& entry) const;

    RunnerLink& link_;
};

} // namespace ktr
