/*
 * Simulates the source's command handling: handle() records each line, moves the running sequence
 * forward on the setpoints, refreshes the held peaks and then either sends a fixed reply or splits
 * the line into header and arguments, takes a trailing phase digit off the header's first part and
 * looks the header up in a command table. The table row gives a member-function handler and an
 * item number that the handler uses to index the setting, reading, rating, switch or sequence
 * tables below. Handlers read or change settings_, states_, switches_, factory_, peakHeld_ and
 * sequence_, and count an error for anything they reject.
 */
#include "sim/SourceModel.h"

#include "sim/SimText.h"

#include <algorithm>
#include <cmath>

namespace ktr::sim {

namespace {

// The order must match the rows of kSettings, since a request's item indexes that array.
enum SettingItem { VoltAc, VoltDc, Curr, Freq, Phas, PowMax, CurrMax, CurrTime };

// One setpoint: where it lives, its allowed range (from the ratings) and its reply format.
struct SettingRow {
    // Returns the stored setpoint for phase index 0 to 2; the two common rows ignore the index.
    double& (*ref)(SourceSettings&, int phaseIndex);
    double (*low)(const FactoryData&);
    double (*high)(const FactoryData&);
    int decimals;
};

// Ranges come from the ratings at the time of the command: e.g. DC voltage with the default 425 V
// rating accepts -425 to 425, the phase angle 0 to 360 and the protection time 0 to 3600.
const SettingRow kSettings[] = {
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].voltAc; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData& f) { return f.voltAc; }, 4},
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].voltDc; },
     [](const FactoryData& f) { return -f.voltDc; }, [](const FactoryData& f) { return f.voltDc; },
     4},
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].current; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData& f) { return f.current; }, 4},
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].frequency; },
     [](const FactoryData&) { return 1.0; }, [](const FactoryData& f) { return f.frequency; }, 4},
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].phase; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData&) { return 360.0; }, 5},
    {[](SourceSettings& s, int p) -> double& { return s.phases[p].powMax; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData& f) { return f.power; }, 4},
    {[](SourceSettings& s, int) -> double& { return s.currMax; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData& f) { return f.current; }, 4},
    {[](SourceSettings& s, int) -> double& { return s.currTime; },
     [](const FactoryData&) { return 0.0; }, [](const FactoryData&) { return 3600.0; }, 4},
};

enum ReadingItem { RVolt, RCurr, RPow, RVa, RPeak, RPf, RCf };

// Member pointers in ReadingItem order; queryReading answers the peak item from the held maximum,
// not from this live value.
constexpr double PhaseReading::*kReadings[] = {
    &PhaseReading::volt, &PhaseReading::curr,  &PhaseReading::pow,   &PhaseReading::va,
    &PhaseReading::peak, &PhaseReading::pfact, &PhaseReading::cfact,
};
constexpr int kReadingDecimals = 4;

enum RatingItem { RatePower, RateVoltDc, RateVoltAc, RateCurrent, RateFrequency };

enum SequenceItem {
    SeqTime,
    SeqVal1,
    SeqVal2,
    SeqVal3,
    SeqNew,
    SeqSet,
    SeqCnt,
    SeqGo,
    SeqStop,
    SeqLoad,
    SeqStore
};

} // namespace

// Linear search by exact name on the lower-cased header with any phase digit removed; queries
// differ from setters only by the trailing "?". Returns a row of the static table, which lives for
// the whole program, or nullptr when no name matches.
const SourceModel::CommandRow* SourceModel::findCommand(const QByteArray& key) {
    using S = SourceModel;
    static const CommandRow kCommands[] = {
        {"*idn?", Scope::Common, &S::queryIdentity, 0},
        {"*opt?", Scope::Common, &S::queryOptions, 0},
        {"*ktr?", Scope::Common, &S::queryStatus, 0},
        {"meas:volt?", Scope::PerPhase, &S::queryReading, RVolt},
        {"meas:curr?", Scope::PerPhase, &S::queryReading, RCurr},
        {"meas:pow?", Scope::PerPhase, &S::queryReading, RPow},
        {"meas:va?", Scope::PerPhase, &S::queryReading, RVa},
        {"meas:currp?", Scope::PerPhase, &S::queryReading, RPeak},
        {"meas:pfact?", Scope::PerPhase, &S::queryReading, RPf},
        {"meas:cfact?", Scope::PerPhase, &S::queryReading, RCf},
        {"sour:voltac?", Scope::PerPhase, &S::querySetting, VoltAc},
        {"sour:voltdc?", Scope::PerPhase, &S::querySetting, VoltDc},
        {"sour:curr?", Scope::PerPhase, &S::querySetting, Curr},
        {"sour:freq?", Scope::PerPhase, &S::querySetting, Freq},
        {"sour:phas?", Scope::PerPhase, &S::querySetting, Phas},
        {"sour:powmax?", Scope::PerPhase, &S::querySetting, PowMax},
        {"sour:currmax?", Scope::Common, &S::querySetting, CurrMax},
        {"sour:currtime?", Scope::Common, &S::querySetting, CurrTime},
        {"sour:voltac", Scope::PerPhase, &S::setSetting, VoltAc},
        {"sour:voltdc", Scope::PerPhase, &S::setSetting, VoltDc},
        {"sour:curr", Scope::PerPhase, &S::setSetting, Curr},
        {"sour:freq", Scope::PerPhase, &S::setSetting, Freq},
        {"sour:phas", Scope::PerPhase, &S::setSetting, Phas},
        {"sour:powmax", Scope::PerPhase, &S::setSetting, PowMax},
        {"sour:currmax", Scope::Common, &S::setSetting, CurrMax},
        {"sour:currtime", Scope::Common, &S::setSetting, CurrTime},
        {"sour:currclr", Scope::Common, &S::clearPeak, 0},
        {"outp?", Scope::Common, &S::querySwitch, Output},
        {"outp:stat?", Scope::Common, &S::querySwitch, Output},
        {"outp:aux?", Scope::Common, &S::querySwitch, Aux},
        {"outp:phason?", Scope::Common, &S::querySwitch, PhaseOn},
        {"outp:ot1?", Scope::Common, &S::querySwitch, Ot1},
        {"sour:currrng?", Scope::Common, &S::querySwitch, RangeX10},
        {"outp", Scope::Common, &S::setSwitch, Output},
        {"outp:stat", Scope::Common, &S::setSwitch, Output},
        {"outp:aux", Scope::Common, &S::setSwitch, Aux},
        {"outp:phason", Scope::Common, &S::setSwitch, PhaseOn},
        {"outp:ot1", Scope::Common, &S::setSwitch, Ot1},
        {"sour:currrng", Scope::Common, &S::setSwitch, RangeX10},
        {"outp:pon", Scope::Common, &S::setPowerOn, 0},
        {"outp:pon?", Scope::Common, &S::queryPowerOn, 0},
        {"*rcl", Scope::Common, &S::recallState, 0},
        {"*sav", Scope::Common, &S::saveState, 0},
        {"setpower", Scope::Common, &S::setRating, RatePower},
        {"setvolt", Scope::Common, &S::setRating, RateVoltDc},
        {"setvoltac", Scope::Common, &S::setRating, RateVoltAc},
        {"setcurr", Scope::Common, &S::setRating, RateCurrent},
        {"setfreq", Scope::Common, &S::setRating, RateFrequency},
        {"setmod", Scope::Common, &S::setModelName, 0},
        {"eepreset", Scope::Common, &S::eepromReset, 0},
        {"dflt", Scope::Common, &S::loadDefaults, 0},
        {"seq:time", Scope::Common, &S::sequenceRow, SeqTime},
        {"seq:val1", Scope::Common, &S::sequenceRow, SeqVal1},
        {"seq:val2", Scope::Common, &S::sequenceRow, SeqVal2},
        {"seq:val3", Scope::Common, &S::sequenceRow, SeqVal3},
        {"seq:new", Scope::Common, &S::sequenceStep, SeqNew},
        {"seq:set", Scope::Common, &S::sequenceStep, SeqSet},
        {"seq:cnt", Scope::Common, &S::sequenceControl, SeqCnt},
        {"seq:go", Scope::Common, &S::sequenceControl, SeqGo},
        {"seq:stop", Scope::Common, &S::sequenceControl, SeqStop},
        {"seq:load", Scope::Common, &S::sequenceControl, SeqLoad},
        {"seq:store", Scope::Common, &S::sequenceControl, SeqStore},
        {"seq:stat?", Scope::Common, &S::querySequence, 0},
    };
    for (const CommandRow& row : kCommands)
        if (key == row.name)
            return &row;
    return nullptr;
}

SourceModel::SourceModel(SourceConfig config) : config_(std::move(config)) {
    resetToPowerOn();
}

void SourceModel::setConfig(const SourceConfig& config) {
    config_ = config;
    setPhases(config.phases);
}

void SourceModel::setPhases(int phases) {
    config_.phases = phases == 3 ? 3 : 1;
}

void SourceModel::resetToPowerOn() {
    setPhases(config_.phases);
    settings_ = SourceSettings::defaults(factory_);
    states_.fill(settings_);
    switches_.fill(false);
    switches_[Output] = factory_.powerOnOutput != 0;
    peakHeld_.fill(0.0);
    // Runs after the settings and switches are set, so the held peaks start from the present
    // readings.
    updatePeaks();
}

QList<QByteArray> SourceModel::handle(const QByteArray& line, qint64 nowMs) {
    // The line is recorded before parsing, so empty and unknown lines are recorded as well.
    record(line, nowMs);
    // The sequence is brought up to nowMs before the command reads or changes the setpoints, so a
    // query sees the step in force when it arrived.
    sequence_.advance(nowMs, settings_);
    updatePeaks();

    const QByteArray t = text::trimmed(line);
    // A blank line gets no reply and counts no error.
    if (t.isEmpty())
        return {};
    if (const std::optional<QByteArray> fixed = fixedReply(t))
        return deliver({*fixed});
    // The header ends at the first "," (or blank); the rest are the arguments.
    qsizetype sep = t.size();
    // E.g. "SOUR:VOLTAC,230" gives header "sour:voltac" and arguments "230"; "*RCL 3" splits at
    // the blank.
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == ',' || t[i] == ' ') {
            sep = i;
            break;
        }
    }
    // Only the header is lower-cased; the arguments keep their case.
    QByteArray header = t.left(sep).toLower();
    Request request;
    request.args = sep < t.size() ? t.mid(sep + 1) : QByteArray();
    request.nowMs = nowMs;
    // A digit at the end of the first part of the header names the phase: "sour2:voltac".
    const qsizetype colon = header.indexOf(':');
    const qsizetype rootEnd = colon < 0 ? header.size() : colon;
    // rootEnd > 1 keeps a digit with nothing before it as part of the name. A digit 0 leaves phase
    // 0, the same as naming none.
    if (rootEnd > 1 && header[rootEnd - 1] >= '0' && header[rootEnd - 1] <= '9') {
        request.phase = header[rootEnd - 1] - '0';
        header.remove(rootEnd - 1, 1);
    }
    const CommandRow* row = findCommand(header);
    // Rejects unknown headers, a phase on a common command and phases above 3; phase 2 or 3 on a
    // single-phase unit passes here and is left to the handler.
    if (!row || (request.phase != 0 && (row->scope != Scope::PerPhase || request.phase > 3))) {
        countError();
        return {};
    }
    request.item = row->item;
    QList<QByteArray> replies = (this->*row->run)(request);
    // A setpoint or switch change shows in the held peak at once.
    updatePeaks();
    return deliver(replies);
}

PhaseReading SourceModel::reading(int phase) const {
    // An absent phase reads as a value-initialized PhaseReading.
    if (!phasePresent(phase))
        return {};
    // The load model works from the phase's setpoints, the configured load and whether the output
    // is on.
    return LoadModel::read(settings_.phases[phase - 1], config_.loadOhms, switches_[Output]);
}

int SourceModel::statusWord() const {
    int word = 0;
    // Only present phases set bits; e.g. overload on phase 2 and constant current on phase 1 give
    // 2 + 8 = 10.
    for (int p = 1; p <= config_.phases; ++p) {
        const PhaseReading r = reading(p);
        if (r.overload)
            word |= 1 << (p - 1);
        if (r.constantCurrent)
            word |= 8 << (p - 1);
    }
    return word;
}

void SourceModel::updatePeaks() {
    // All three slots are updated; an absent phase contributes reading()'s empty value.
    for (int p = 1; p <= 3; ++p)
        peakHeld_[p - 1] = std::max(peakHeld_[p - 1], reading(p).peak);
}

std::optional<double> SourceModel::numberArg(const Request& r) {
    // Only the first comma field counts: "230,xyz" gives 230. The error is counted here, so
    // callers just return on nothing.
    const std::optional<double> v = text::number(r.args.split(',').value(0));
    if (!v)
        countError();
    return v;
}

std::optional<int> SourceModel::intArg(const Request& r, int low, int high) {
    const std::optional<double> v = numberArg(r);
    if (!v)
        return std::nullopt;
    // Accepts only whole numbers in range: "3.0" gives 3, while "3.5", or 10 for slots 0 to 9,
    // counts an error.
    if (*v != std::floor(*v) || *v < low || *v > high) {
        countError();
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

QList<QByteArray> SourceModel::queryIdentity(const Request&) {
    return {text::line(config_.manufacturer + ',' + config_.model + ',' + config_.serial + ',' +
                       config_.revision)};
}

QList<QByteArray> SourceModel::queryOptions(const Request&) {
    return {text::line(config_.options)};
}

QList<QByteArray> SourceModel::queryStatus(const Request&) {
    return {text::line(QByteArray::number(statusWord()))};
}

QList<QByteArray> SourceModel::queryReading(const Request& r) {
    // No phase named means phase 1.
    const int phase = r.phase == 0 ? 1 : r.phase;
    double value = 0.0;
    if (phasePresent(phase))
        value = r.item == RPeak ? peakHeld_[phase - 1] : reading(phase).*kReadings[r.item];
    if (varyingReadings_)
        value += 0.0001 * double(++readingQueries_ % 9 + 1); // the last digit moves
    return {text::line(text::fixed(value, kReadingDecimals))};
}

QList<QByteArray> SourceModel::querySetting(const Request& r) {
    const SettingRow& row = kSettings[r.item];
    const int phase = r.phase == 0 ? 1 : r.phase;
    // An absent phase answers 0 in the row's format, e.g. "0.00000" for the phase angle.
    const double value = phasePresent(phase) ? row.ref(settings_, phase - 1) : 0.0;
    return {text::line(text::fixed(value, row.decimals))};
}

QList<QByteArray> SourceModel::querySwitch(const Request& r) {
    return {text::line(switches_[r.item] ? "1" : "0")};
}

QList<QByteArray> SourceModel::queryPowerOn(const Request&) {
    return {text::line(QByteArray::number(factory_.powerOnOutput))};
}

QList<QByteArray> SourceModel::querySequence(const Request&) {
    return {text::line(sequence_.running() ? "1" : "0")};
}

QList<QByteArray> SourceModel::setSetting(const Request& r) {
    // A named phase must exist; with no phase the value goes to all three phases, even on a
    // single-phase unit.
    if (r.phase != 0 && !phasePresent(r.phase)) {
        countError();
        return {};
    }
    const std::optional<double> v = numberArg(r);
    if (!v)
        return {};
    const SettingRow& row = kSettings[r.item];
    const double low = row.low(factory_);
    const double high = row.high(factory_);
    // An out-of-range value is still applied at the nearest limit: "sour:voltac,400" with a 300 V
    // rating sets 300 and counts an error.
    const double value = std::clamp(*v, low, high);
    if (value != *v)
        countError(); // out of range: the source limits the value
    for (int p = 0; p < 3; ++p)
        if (r.phase == 0 || r.phase == p + 1)
            row.ref(settings_, p) = value;
    return {};
}

QList<QByteArray> SourceModel::setSwitch(const Request& r) {
    const QByteArray arg = text::trimmed(r.args.split(',').value(0)).toLower();
    // Matching is case-insensitive since the argument is lower-cased; anything else leaves the
    // switch as it was.
    if (arg == "1" || arg == "on")
        switches_[r.item] = true;
    else if (arg == "0" || arg == "off")
        switches_[r.item] = false;
    else
        countError();
    return {};
}

QList<QByteArray> SourceModel::clearPeak(const Request&) {
    // handle() calls updatePeaks right after this, so the held peaks restart from the present
    // readings, not from zero.
    peakHeld_.fill(0.0);
    return {};
}

QList<QByteArray> SourceModel::recallState(const Request& r) {
    if (const std::optional<int> n = intArg(r, 0, kStateSlots - 1))
        settings_ = states_[*n];
    return {};
}

QList<QByteArray> SourceModel::saveState(const Request& r) {
    if (const std::optional<int> n = intArg(r, 0, kStateSlots - 1))
        states_[*n] = settings_;
    return {};
}

QList<QByteArray> SourceModel::setRating(const Request& r) {
    const std::optional<double> v = numberArg(r);
    if (!v)
        return {};
    // Ratings must be positive. Setpoints already set keep their values even beyond a lowered
    // rating; only later setting commands are clamped to it.
    if (*v <= 0.0) {
        countError();
        return {};
    }
    double* const target[] = {&factory_.power, &factory_.voltDc, &factory_.voltAc,
                              &factory_.current, &factory_.frequency};
    *target[r.item] = *v;
    return {};
}

QList<QByteArray> SourceModel::setModelName(const Request& r) {
    // The whole argument text is the name, commas included: "setmod,AB,1" names the model "AB,1",
    // which "*idn?" then reports.
    const QByteArray name = text::trimmed(r.args);
    if (name.isEmpty())
        countError();
    else
        config_.model = name;
    return {};
}

QList<QByteArray> SourceModel::setPowerOn(const Request& r) {
    if (const std::optional<int> n = intArg(r, 0, 1))
        factory_.powerOnOutput = *n;
    return {};
}

// Resets the source's memory: the stored device states and sequences go back to the defaults
// of the present ratings. The ratings themselves stay.
QList<QByteArray> SourceModel::eepromReset(const Request&) {
    // The defaults follow factory_ as it is now, so ratings changed by the set commands shape the
    // reset states.
    states_.fill(SourceSettings::defaults(factory_));
    sequence_.clearSlots();
    return {};
}

// "dflt,n": the settings go back to the defaults of the ratings and are stored as state n
// (state 0 when no number is given), which the source recalls at power-on.
QList<QByteArray> SourceModel::loadDefaults(const Request& r) {
    int slot = 0;
    // An empty first field means slot 0; an invalid number returns before the settings change at
    // all.
    if (!text::trimmed(r.args.split(',').value(0)).isEmpty()) {
        const std::optional<int> n = intArg(r, 0, kStateSlots - 1);
        if (!n)
            return {};
        slot = *n;
    }
    settings_ = SourceSettings::defaults(factory_);
    states_[slot] = settings_;
    return {};
}

QList<QByteArray> SourceModel::sequenceRow(const Request& r) {
    if (r.item == SeqTime) {
        // A time that parseTime does not accept counts an error and leaves the row's time
        // unchanged.
        const std::optional<qint64> ms = SequenceMemory::parseTime(r.args);
        if (ms)
            sequence_.setTime(*ms);
        else
            countError();
        return {};
    }
    const std::optional<double> v = numberArg(r);
    if (!v)
        return {};
    if (r.item == SeqVal1)
        sequence_.setValue1(*v);
    else if (r.item == SeqVal2)
        sequence_.setValue2(*v);
    else
        sequence_.setFrequency(*v);
    return {};
}

QList<QByteArray> SourceModel::sequenceStep(const Request& r) {
    // Step codes run from 0 to 255, where 255 is SequenceMemory::kEndCode.
    const std::optional<int> code = intArg(r, 0, 255);
    if (!code)
        return {};
    // False from the memory means it is full, which counts an error.
    const bool ok = r.item == SeqNew ? sequence_.newSequence(*code) : sequence_.appendStep(*code);
    if (!ok)
        countError();
    return {};
}

QList<QByteArray> SourceModel::sequenceControl(const Request& r) {
    switch (r.item) {
    case SeqStop:
        sequence_.stop();
        break;
    case SeqCnt:
        // Counts from 0 to 65535; the count is kept with the working sequence.
        if (const std::optional<int> n = intArg(r, 0, 65535))
            sequence_.setCount(*n);
        break;
    case SeqGo:
        // Without a count the sequence runs as often as "SEQ:CNT" said.
        if (text::trimmed(r.args.split(',').value(0)).isEmpty())
            sequence_.go(sequence_.working().count, r.nowMs);
        else if (const std::optional<int> n = intArg(r, 0, 65535))
            sequence_.go(*n, r.nowMs);
        break;
    case SeqLoad:
        if (const std::optional<int> n = intArg(r, 0, SequenceMemory::kSlots - 1))
            sequence_.load(*n);
        break;
    case SeqStore:
        if (const std::optional<int> n = intArg(r, 0, SequenceMemory::kSlots - 1))
            sequence_.store(*n);
        break;
    default:
        break;
    }
    return {};
}

} // namespace ktr::sim
