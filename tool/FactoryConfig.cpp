/*
 * Builds the eleven-command transfer from the model and variant tables and sends it one command
 * per tick() call, counting the commands that found the port closed. start() fills params_,
 * rebuilds commands_ and resets sent_. The window's timer then calls tick() until running_ turns
 * false. runningChanged marks the only moments that timer needs switching.
 */
#include "tool/FactoryConfig.h"

#include "link/CommLog.h"
#include "link/DeviceText.h"
#include "link/KtrError.h"
#include "link/SerialPort.h"

namespace ktr {

FactoryConfig::FactoryConfig(CommLog& log, SerialPort& port, QObject* parent)
    : QObject(parent), log_(log), port_(port) {}

QList<QByteArray> FactoryConfig::buildCommands(const Parameters& p) {
    return {
        "setpower," + p.power + "\n",
        "setvolt," + p.dcVoltage + "\n",
        "setvoltac," + p.acVoltage + "\n",
        "setcurr," + p.current + "\n",
        "setfreq," + p.frequency + "\n",
        "eepreset\n",
        "sour:voltac,0\n",
        "sour:curr," + p.current + "\n",
        "sour:currmax," + p.current + "\n",
        "dflt,0,\n",
        "outp:pon,0\n",
    };
}

void FactoryConfig::start(const QString& model, int voltageVariant, int frequencyVariant) {
    if (voltageVariant < 0 || voltageVariant >= int(kVoltageVariants.size()) ||
        frequencyVariant < 0 || frequencyVariant >= int(kFrequencyVariants.size()))
        throw KtrError(QStringLiteral("No voltage or frequency variant selected"));

    // A name that matches no row leaves power and current from the previous start. The voltage
    // variant picks the current column: KTR-0800-PS with variant 1 gives current "3.6".
    for (const ModelRow& row : kModels) {
        if (model == QLatin1String(row.model)) {
            params_.power = row.power;
            params_.current = row.current[voltageVariant];
            break;
        }
    }
    params_.dcVoltage = kVoltageVariants[voltageVariant].dcVoltage;
    params_.acVoltage = kVoltageVariants[voltageVariant].acVoltage;
    params_.frequency = kFrequencyVariants[frequencyVariant].frequency;

    commands_ = buildCommands(params_);
    // Resetting sent_ makes the next tick send the first command again, even in the middle of a
    // running transfer.
    sent_ = 0;
    if (!running_) {
        running_ = true;
        emit runningChanged(true);
    }
}

void FactoryConfig::tick() {
    if (!running_)
        return;
    // sent_ stays in range here: running_ is true only between start(), which sets sent_ to 0, and
    // the tick that sends the last command.
    const QByteArray& command = commands_.at(sent_);
    ++sent_;
    const bool last = sent_ == commands_.size();
    if (last) {
        // Stop before sending, so that a failed send cannot leave the transfer running.
        running_ = false;
        emit runningChanged(false);
    }
    // unsent_ is cleared on the first command of each transfer, so a restarted transfer counts
    // only its own misses.
    if (sent_ == 1)
        unsent_ = 0;
    if (port_.isOpen())
        port_.send(command);
    else
        ++unsent_;
    // One log line per command: the line feed ends the log line instead of adding an empty one.
    log_.appendRaw(fromDevice(command.chopped(1)), CommLog::Direction::Sent);
    if (!last)
        return;
    if (unsent_ == 0) {
        log_.appendRaw(QStringLiteral("Transfer done!"));
        return;
    }
    // Nothing (or not everything) reached the source: say so, in the log and to the operator.
    const QString failure =
        QStringLiteral("Transfer failed: %1 of %2 commands not sent, the serial port to the "
                       "source is not open")
            .arg(unsent_)
            .arg(commands_.size());
    log_.appendRaw(failure);
    // Thrown after the failure is logged and after runningChanged(false), so the timer has already
    // been told to stop.
    throw KtrError(failure);
}

} // namespace ktr
