#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>

namespace ktr {

class CommLog;
class SerialPort;

// Writes a power source's model data into the source: power, voltages, current and frequency
// taken from the model and variant tables, followed by a fixed series of reset and default
// commands. The commands go out one per tick, kCommandInterval apart, over the serial line to the
// source when it is open; each is logged either way, and "Transfer done!" closes the transfer.
// The window's timer calls tick(); runningChanged tells it when to switch that timer on or off.
class FactoryConfig : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCommandInterval{1200};
    static constexpr int kCommandCount = 11;

    // Power and current of one model; the current by voltage variant.
    struct ModelRow {
        const char* model;
        const char* power;
        std::array<const char*, 3> current;
    };
    struct VoltageVariant {
        const char* name;
        const char* dcVoltage;
        const char* acVoltage;
    };
    struct FrequencyVariant {
        const char* name;
        const char* frequency;
    };

    static constexpr std::array<ModelRow, 6> kModels{{
        {"KTR-0400-PS", "500", {"3", "1.8", "1.5"}},
        {"KTR-0800-PS", "1000", {"6", "3.6", "3"}},
        {"KTR-1600-PS", "2000", {"12", "7.2", "6"}},
        {"KTR-2200-PS", "2750", {"16", "9.6", "8"}},
        {"KTR-3000-PS", "3750", {"20", "12", "10"}},
        {"KTR-4600-PS", "5750", {"30", "18", "15"}},
    }};
    static constexpr std::array<VoltageVariant, 3> kVoltageVariants{{
        {"Standard", "425", "300"},
        {"HV / 500 Vrms", "700", "500"},
        {"XHV / 700 Vrms", "1000", "700"},
    }};
    static constexpr std::array<FrequencyVariant, 3> kFrequencyVariants{{
        {"Standard", "500"},
        {"F1 / 1000 Hz", "1000"},
        {"F2 / 2000 Hz", "2000"},
    }};

    // The values kept from one transfer to the next.
    struct Parameters {
        QByteArray power = "400";
        QByteArray dcVoltage = "425";
        QByteArray acVoltage = "300";
        QByteArray current = "3";
        QByteArray frequency = "500";
    };

    FactoryConfig(CommLog& log, SerialPort& port, QObject* parent = nullptr);

    // The eleven commands of a transfer, each ending with "\n".
    static QList<QByteArray> buildCommands(const Parameters& p);

    // "Send Config": takes power and current from the model table when `model` names a model
    // (a typed text that names none keeps the previous power and current), the voltages and the
    // frequency from the variants (indexes into the variant tables), builds the commands and
    // (re)starts the transfer from the first command. Throws KtrError on a variant index out of
    // range.
    void start(const QString& model, int voltageVariant, int frequencyVariant);
    // Sends and logs the next command; after the last one logs "Transfer done!" and stops.
    // When a command could not be sent (the source's serial port is not open) the transfer ends
    // with a "Transfer failed: ..." line instead, raised as an error too. Does nothing while no
    // transfer runs.
    void tick();

    bool running() const { return running_; }
    const Parameters& parameters() const { return params_; }
    const QList<QByteArray>& commands() const { return commands_; }
    int sentCount() const { return sent_; }

signals:
    // The transfer started (true) or ended (false); a restart while running emits nothing, so
    // the timer keeps its rhythm.
    void runningChanged(bool running);

private:
    CommLog& log_;
    SerialPort& port_;
    Parameters params_;
    QList<QByteArray> commands_;
    int sent_ = 0;
    int unsent_ = 0; // commands of this transfer that found the port closed
    bool running_ = false;
};

} // namespace ktr
