#pragma once

#include "sim/Instrument.h"
#include "sim/LoadModel.h"
#include "sim/SequenceMemory.h"
#include "sim/SourceConfig.h"
#include "sim/SourceSettings.h"

#include <array>

namespace ktr::sim {

// The simulated KTR power source. It parses the source's command language (case-insensitive,
// "header,value"), answers every query from its state and applies setpoint, switch, device
// state, sequence memory and factory commands. Readings follow the load model (LoadModel):
// one phase, or three when configured so. The peak current is held as the maximum since the
// last "SOUR:CURRCLR". A command it does not know is recorded, counted as an error and not
// answered.
//
// Replies: numbers in fixed point with four decimals ("230.0000"), phase angles with five
// ("120.00000"); switches "0" or "1"; the status word in decimal (bits 1/2/4 overload of
// phase 1/2/3, 8/16/32 constant current of phase 1/2/3); "*opt?" without options answers an
// empty line. A single-phase unit answers the queries of phases 2 and 3 with zero and ignores
// their setting commands.
class SourceModel : public Instrument {
public:
    static constexpr int kStateSlots = 10; // "*SAV,0" ... "*SAV,9"

    explicit SourceModel(SourceConfig config = {});

    QList<QByteArray> handle(const QByteArray& line, qint64 nowMs) override;

    const SourceConfig& config() const { return config_; }
    // Readings that change in their last digits at every query, as a real source's do
    // (off by default: the readings then follow the load model exactly).
    void setVaryingReadings(bool on) { varyingReadings_ = on; }
    void setConfig(const SourceConfig& config);
    void setLoadOhms(double ohms) { config_.loadOhms = ohms; }
    void setOptions(const QByteArray& options) { config_.options = options; }
    void setPhases(int phases);

    const SourceSettings& settings() const { return settings_; }
    const FactoryData& factory() const { return factory_; }
    const SequenceMemory& sequence() const { return sequence_; }
    bool outputOn() const { return switches_[Output]; }
    bool auxOn() const { return switches_[Aux]; }
    bool phaseOn() const { return switches_[PhaseOn]; }
    bool ot1On() const { return switches_[Ot1]; }
    bool currentRangeX10() const { return switches_[RangeX10]; }
    // Readings of phase 1 to 3 as the source measures them now.
    PhaseReading reading(int phase) const;
    int statusWord() const;

private:
    enum Switch { Output, Aux, PhaseOn, Ot1, RangeX10, SwitchCount };
    enum class Scope { Common, PerPhase };

    struct Request {
        int phase = 0; // 0: no phase named
        QByteArray args;
        qint64 nowMs = 0;
        int item = 0;
    };
    using Handler = QList<QByteArray> (SourceModel::*)(const Request&);
    struct CommandRow {
        const char* name;
        Scope scope;
        Handler run;
        int item;
    };
    static const CommandRow* findCommand(const QByteArray& key);

    void resetToPowerOn();
    void updatePeaks();
    bool phasePresent(int phase) const { return phase >= 1 && phase <= config_.phases; }
    // The first field of the arguments as a number; counts an error when it is none.
    std::optional<double> numberArg(const Request& r);
    std::optional<int> intArg(const Request& r, int low, int high);

    QList<QByteArray> queryIdentity(const Request&);
    QList<QByteArray> queryOptions(const Request&);
    QList<QByteArray> queryStatus(const Request&);
    QList<QByteArray> queryReading(const Request&);
    QList<QByteArray> querySetting(const Request&);
    QList<QByteArray> querySwitch(const Request&);
    QList<QByteArray> queryPowerOn(const Request&);
    QList<QByteArray> querySequence(const Request&);
    QList<QByteArray> setSetting(const Request&);
    QList<QByteArray> setSwitch(const Request&);
    QList<QByteArray> clearPeak(const Request&);
    QList<QByteArray> recallState(const Request&);
    QList<QByteArray> saveState(const Request&);
    QList<QByteArray> setRating(const Request&);
    QList<QByteArray> setModelName(const Request&);
    QList<QByteArray> setPowerOn(const Request&);
    QList<QByteArray> eepromReset(const Request&);
    QList<QByteArray> loadDefaults(const Request&);
    QList<QByteArray> sequenceRow(const Request&);
    QList<QByteArray> sequenceStep(const Request&);
    QList<QByteArray> sequenceControl(const Request&);

    SourceConfig config_;
    FactoryData factory_;
    SourceSettings settings_;
    std::array<SourceSettings, kStateSlots> states_{};
    std::array<bool, SwitchCount> switches_{};
    std::array<double, 3> peakHeld_{};
    SequenceMemory sequence_;
    bool varyingReadings_ = false;
    unsigned readingQueries_ = 0;
};

} // namespace ktr::sim
