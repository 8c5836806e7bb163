/*
 * Simulates a GPIB bus in process. build turns a device description into Device records, each
 * owning a source or meter model, and ibdev or ibfind hand out integer handles that map to a
 * primary address and a timeout code. ibwrt passes each written line to the addressed instrument
 * and buffers its replies with a ready time; ibrd hands those bytes back. Every public call takes
 * mutex_, which guards devices, handles and counters, and any sleep happens after it is released.
 * control works on the same state for tests, and "reset" rebuilds it from the environment.
 */
#include "sim/gpib/GpibBus.h"

#include "sim/MeterModel.h"
#include "sim/SimClock.h"
#include "sim/SimText.h"
#include "sim/SourceModel.h"
#include "sim/SourceProbe.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <thread>

namespace ktr::sim {

// One configured instrument at one primary address. instrument owns the model; source and meter
// are non-owning typed views of that same object, and build sets at most one of them, so
// setOnDevice can reach kind-specific settings without a cast.
struct GpibBus::Device {
    int address = 0;
    QByteArray name;
    std::unique_ptr<Instrument> instrument;
    SourceModel* source = nullptr; // the same object as instrument, when it is a source
    MeterModel* meter = nullptr;
    QByteArray output;        // reply bytes not read yet
    qint64 outputReadyMs = 0; // when the reply is ready (the device's reply delay)
    int partial = -1;         // next read: this many bytes, then a timeout
};

namespace {

using std::chrono::microseconds;

// NI-488.2 timeout codes 0 to 17.
constexpr qint64 kTimeoutUs[] = {
    1000000000LL, 10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000,       300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000LL,
};

// ret and ibsta are separate because ibdev and ibfind return the new handle as ret while ibsta is
// only CMPL; iberr is always 0 here.
GpibResult ok(int ret, int ibsta, long count = 0) {
    return {ret, ibsta, 0, count};
}
// ibsta always carries ERR, plus any extraStatus, and the count is 0. Callers pass -1 as ret for
// the handle-creating calls and ERR for the others.
GpibResult error(int ret, int iberr, int extraStatus = 0) {
    return {ret, GpibBus::ERR | extraStatus, iberr, 0};
}

} // namespace

// The description is parsed at once. A description with no valid entry gives a bus without
// devices, where ibdev still opens handles but ibwrt answers ENOL.
GpibBus::GpibBus(const QByteArray& description, double timeoutScale) : timeoutScale_(timeoutScale) {
    build(description);
}

GpibBus::~GpibBus() = default;

// isNull rather than isEmpty: an unset variable gives kDefaultDevices, while a variable set to an
// empty text gives a bus without devices.
QByteArray GpibBus::environmentDevices() {
    const QByteArray description = qgetenv("KTRSIM_GPIB");
    return description.isNull() ? QByteArray(kDefaultDevices) : description;
}

// A value text::number does not parse, or a negative one, gives 1.0. 0 is accepted: timeouts then
// return at once, and ibrd treats any reply that is not ready yet as too late.
double GpibBus::environmentScale() {
    const std::optional<double> scale = text::number(qgetenv("KTRSIM_TIMEOUT_SCALE"));
    return scale && *scale >= 0.0 ? *scale : 1.0;
}

std::unique_ptr<GpibBus> GpibBus::fromEnvironment() {
    return std::make_unique<GpibBus>(environmentDevices(), environmentScale());
}

// The bound matches the 18 entries of kTimeoutUs. Callers use nullopt to reject a code with EARG;
// ibrd dereferences the result directly because every stored code was checked by ibdev or ibtmo,
// or is kDefaultTimeoutCode.
std::optional<microseconds> GpibBus::timeoutOf(int code) {
    if (code < 0 || code > 17)
        return std::nullopt;
    return microseconds(kTimeoutUs[code]);
}

// Handles are cleared too, so any ud handed out earlier points nowhere and later calls on it get
// EDVR. Entries with fewer than three comma fields, an unknown kind, a bad address or an address
// already taken are skipped silently, so the first entry at an address wins.
void GpibBus::build(const QByteArray& description) {
    devices_.clear();
    handles_.clear();
    SourceModel* firstSource = nullptr;
    std::vector<MeterModel*> meters;
    for (const QByteArray& entry : description.split(';')) {
        QList<QByteArray> fields = entry.split(',');
        if (fields.size() < 3)
            continue;
        const QByteArray kind = fields[0].trimmed().toLower();
        bool okAddress = false;
        const int address = fields[1].trimmed().toInt(&okAddress);
        if (!okAddress || address < 0 || address > 30 || deviceAt(address))
            continue;
        // key=value fields; a field without "=" belongs to the value before it.
        std::vector<std::pair<QByteArray, QByteArray>> keys;
        // Fields from index 3 on are keys. "options=3P,OT1" splits into "options=3P" and "OT1";
        // the second has no "=", so it is appended with its comma, giving "3P,OT1". A field
        // without "=" before any key is dropped. Keys are trimmed and lowercased, values keep
        // their blanks.
        for (qsizetype i = 3; i < fields.size(); ++i) {
            const qsizetype eq = fields[i].indexOf('=');
            if (eq < 0 && !keys.empty())
                keys.back().second += ',' + fields[i];
            else if (eq >= 0)
                keys.emplace_back(fields[i].left(eq).trimmed().toLower(), fields[i].mid(eq + 1));
        }
        auto device = std::make_unique<Device>();
        device->address = address;
        device->name = fields[2].trimmed();
        if (kind == "source") {
            SourceConfig config;
            bool optionsGiven = false;
            for (const auto& [key, value] : keys) {
                // Any value other than "3" gives one phase.
                if (key == "phases")
                    config.phases = value.trimmed() == "3" ? 3 : 1;
                else if (key == "options") {
                    config.options = value;
                    optionsGiven = true;
                } else if (key == "revision")
                    config.revision = value;
                else if (key == "model")
                    config.model = value;
                else if (key == "serial")
                    config.serial = value;
                else if (key == "manufacturer")
                    config.manufacturer = value;
                else if (key == "load")
                    config.loadOhms = text::number(value).value_or(config.loadOhms);
            }
            // Default options depend on the phase count, so they are chosen only after all keys
            // are read, whatever the order of phases and options in the entry.
            if (!optionsGiven)
                config.options = SourceConfig::defaultOptions(config.phases);
            auto source = std::make_unique<SourceModel>(config);
            device->source = source.get();
            device->instrument = std::move(source);
            // The first source in description order is the one every meter measures.
            if (!firstSource)
                firstSource = device->source;
        } else if (kind == "meter") {
            auto meter = std::make_unique<MeterModel>();
            for (const auto& [key, value] : keys)
                if (key == "value")
                    if (const std::optional<double> v = text::number(value))
                        meter->setValue(*v);
            device->meter = meter.get();
            device->instrument = std::move(meter);
            meters.push_back(device->meter);
        } else {
            // The device is dropped here, before it reaches devices_, so the address stays free
            // for a later entry.
            continue;
        }
        devices_.push_back(std::move(device));
    }
    // Probes are wired only after every entry is parsed, so a meter listed before the source still
    // measures it. Without any source, the meters get no probe.
    if (firstSource)
        for (MeterModel* meter : meters)
            meter->setProbe(outputProbe(*firstSource));
}

GpibBus::Device* GpibBus::deviceAt(int address) {
    for (const auto& d : devices_)
        if (d->address == address)
            return d.get();
    return nullptr;
}

GpibBus::Handle* GpibBus::handleOf(int ud) {
    const auto it = handles_.find(ud);
    return it == handles_.end() ? nullptr : &it->second;
}

// Handle numbers only grow until "reset" sets nextHandle_ back to 1. Several handles may name the
// same address; they then share that device's output buffer.
GpibResult GpibBus::newHandle(int address, int timeoutCode) {
    const int ud = nextHandle_++;
    handles_[ud] = {address, timeoutCode};
    return ok(ud, CMPL);
}

// Callers release the mutex first, since this sleeps. Code 13 with scale 0.01 sleeps 10 s × 0.01 =
// 100 ms. ret is the status word ERR|TMO, iberr is EABO, and count passes on the bytes a partial
// read already delivered.
GpibResult GpibBus::timedOut(int timeoutCode, long count) const {
    const microseconds wait = timeoutOf(timeoutCode).value_or(microseconds(0));
    std::this_thread::sleep_for(
        microseconds(static_cast<qint64>(double(wait.count()) * timeoutScale_)));
    return {static_cast<int>(ERR | TMO), ERR | TMO, EABO, count};
}

// The counter rises before any check, so failed calls are counted as well. The board state is
// checked before the board number, then the arguments; an address without a device still opens a
// handle, as on a real bus.
GpibResult GpibBus::ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    Q_UNUSED(sad);
    Q_UNUSED(eot);
    Q_UNUSED(eos);
    std::lock_guard lock(mutex_);
    ++countIbdev_;
    if (boardMisconfigured_)
        return error(-1, ECFG);
    if (board != 0)
        return error(-1, ENEB);
    if (pad < 0 || pad > 30 || !timeoutOf(tmo))
        return error(-1, EARG);
    return newHandle(pad, tmo);
}

GpibResult GpibBus::ibfind(const char* name) {
    std::lock_guard lock(mutex_);
    ++countIbfind_;
    if (boardMisconfigured_)
        return error(-1, ECFG);
    // The name is trimmed and compared without case. A null or blank name never matches and gives
    // EDVR; a handle found by name gets kDefaultTimeoutCode.
    const QByteArray wanted = name ? QByteArray(name).trimmed() : QByteArray();
    for (const auto& d : devices_)
        if (!wanted.isEmpty() && d->name.compare(wanted, Qt::CaseInsensitive) == 0)
            return newHandle(d->address, kDefaultTimeoutCode);
    return error(-1, EDVR);
}

// One trailing newline is dropped, then each remaining line is a separate command: "volt
// 1\nvolt?\n" sends "volt 1" and "volt?". Replies of all lines are joined in one buffer, and the
// reported count is the full count written, newline included.
GpibResult GpibBus::ibwrt(int ud, const void* buffer, long count) {
    std::lock_guard lock(mutex_);
    const Handle* h = handleOf(ud);
    if (!h)
        return error(ERR, EDVR);
    if (count < 0 || (count > 0 && !buffer))
        return error(ERR, EARG);
    Device* device = deviceAt(h->address);
    if (!device)
        return error(ERR, ENOL);
    QByteArray data(static_cast<const char*>(buffer), count);
    if (data.endsWith('\n'))
        data.chop(1);
    // A new command makes the device drop a reply nobody read.
    device->output.clear();
    const qint64 now = steadyNowMs();
    for (const QByteArray& line : data.split('\n'))
        for (const QByteArray& reply : device->instrument->handle(line, now))
            device->output += reply;
    // The ready time counts from this write, with the delay the instrument reports after handling
    // the commands.
    device->outputReadyMs = now + device->instrument->replyDelayMs();
    return ok(CMPL, CMPL, count);
}

// Three outcomes. Nothing buffered: a full timeout with count 0. Partial set: up to partial bytes,
// the rest dropped, then a timeout. Otherwise the bytes are copied at once and the caller sleeps
// until the reply's ready time, unless that wait exceeds the scaled timeout, which gives a timeout
// and keeps the reply.
GpibResult GpibBus::ibrd(int ud, void* buffer, long count) {
    std::unique_lock lock(mutex_);
    const Handle* h = handleOf(ud);
    if (!h)
        return error(ERR, EDVR);
    if (count < 0 || (count > 0 && !buffer))
        return error(ERR, EARG);
    // Copied before the lock is released, because h points into handles_, which "reset" can clear
    // meanwhile.
    const int timeoutCode = h->timeoutCode;
    Device* device = deviceAt(h->address);
    if (!device || device->output.isEmpty()) {
        lock.unlock();
        return timedOut(timeoutCode, 0); // nobody talks
    }
    // With partial 4, output "1.23456\n" and count 100, the caller gets "1.23" and ibcnt 4 with
    // TMO, and the rest is gone. This path ignores the reply delay, and the setting lasts for one
    // read.
    if (device->partial >= 0) {
        const long n =
            std::min<long>({count, device->partial, static_cast<long>(device->output.size())});
        std::memcpy(buffer, device->output.constData(), static_cast<size_t>(n));
        device->output.clear();
        device->partial = -1;
        lock.unlock();
        return timedOut(timeoutCode, n);
    }
    const qint64 waitMs = device->outputReadyMs - steadyNowMs();
    const microseconds timeout = *timeoutOf(timeoutCode);
    const auto scaledTimeout =
        microseconds(static_cast<qint64>(double(timeout.count()) * timeoutScale_));
    // Example: a 200 ms delay with code 11 (1 s) and scale 1 waits 200 ms and succeeds; with scale
    // 0.1 the scaled 100 ms is shorter, so the read times out after 100 ms and a later read can
    // still get the reply.
    if (waitMs > 0 && microseconds(waitMs * 1000) > scaledTimeout) {
        lock.unlock();
        return timedOut(timeoutCode, 0); // the reply comes too late; it stays for a later read
    }
    // A read smaller than the reply leaves the rest for the next read, and END is set only once
    // the buffer is drained, so a caller reading in chunks sees END on the last chunk only.
    const long n = std::min<long>(count, static_cast<long>(device->output.size()));
    std::memcpy(buffer, device->output.constData(), static_cast<size_t>(n));
    device->output.remove(0, n);
    const int status = CMPL | (device->output.isEmpty() ? END : 0);
    lock.unlock();
    // The bytes were taken under the lock, so a write arriving during this sleep cannot change
    // what this call returns.
    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return ok(status, status, n);
}

// Only the pending reply is dropped; partial, the reply delay and the handle's timeout stay as
// they were.
GpibResult GpibBus::ibclr(int ud) {
    std::lock_guard lock(mutex_);
    ++countIbclr_;
    const Handle* h = handleOf(ud);
    if (!h)
        return error(ERR, EDVR);
    Device* device = deviceAt(h->address);
    if (!device)
        return error(ERR, ENOL);
    device->output.clear();
    return ok(CMPL, CMPL);
}

// Only the handle is checked; the bus keeps no remote or local state.
GpibResult GpibBus::ibloc(int ud) {
    std::lock_guard lock(mutex_);
    ++countIbloc_;
    if (!handleOf(ud))
        return error(ERR, EDVR);
    return ok(CMPL, CMPL);
}

// The code is stored per handle and affects later reads through that handle only.
GpibResult GpibBus::ibtmo(int ud, int code) {
    std::lock_guard lock(mutex_);
    ++countIbtmo_;
    Handle* h = handleOf(ud);
    if (!h)
        return error(ERR, EDVR);
    if (!timeoutOf(code))
        return error(ERR, EARG);
    h->timeoutCode = code;
    return ok(CMPL, CMPL);
}

// The timeout option is passed on before the lock is taken, because ibtmo locks mutex_ itself and
// std::mutex is not recursive. Such calls also raise the ibtmo counter.
GpibResult GpibBus::ibconfig(int ud, int option, int value) {
    if (option == IbcTMO)
        return ibtmo(ud, value);
    std::lock_guard lock(mutex_);
    if (!handleOf(ud))
        return error(ERR, EDVR);
    return ok(CMPL, CMPL); // other options are accepted and have no effect here
}

std::string GpibBus::control(const std::string& request) {
    // simplified collapses runs of blanks, so single-space splitting gives one word per token.
    const QList<QByteArray> words = QByteArray::fromStdString(request).simplified().split(' ');
    const QByteArray verb = words.value(0).toLower();
    // The environment is read before the lock is taken. Besides the counters, handles and board
    // state, the devices are rebuilt with new models, so received history and any settings are
    // lost.
    if (verb == "reset") {
        const QByteArray description = environmentDevices();
        const double scale = environmentScale();
        std::lock_guard lock(mutex_);
        timeoutScale_ = scale;
        boardMisconfigured_ = false;
        countIbtmo_ = countIbdev_ = countIbfind_ = countIbclr_ = countIbloc_ = 0;
        nextHandle_ = 1;
        build(description);
        return "ok";
    }
    std::lock_guard lock(mutex_);
    if (verb == "board") {
        const QByteArray mode = words.value(1).toLower();
        if (mode != "ecfg" && mode != "ok")
            return "error expected ecfg or ok";
        boardMisconfigured_ = mode == "ecfg";
        return "ok";
    }
    if (verb == "count") {
        const QByteArray what = words.value(1).toLower();
        if (what == "ibtmo")
            return std::to_string(countIbtmo_);
        if (what == "ibdev")
            return std::to_string(countIbdev_);
        if (what == "ibfind")
            return std::to_string(countIbfind_);
        if (what == "ibclr")
            return std::to_string(countIbclr_);
        if (what == "ibloc")
            return std::to_string(countIbloc_);
        return "error unknown counter";
    }
    if (verb == "received" || verb == "stamps" || verb == "set") {
        bool okAddress = false;
        Device* device = deviceAt(words.value(1).toInt(&okAddress));
        if (!okAddress || !device)
            return "error no device at that address";
        if (verb == "received") {
            QList<QByteArray> texts;
            for (const ReceivedCommand& c : device->instrument->received())
                texts.append(c.text);
            return texts.join('\n').toStdString();
        }
        if (verb == "stamps") {
            QList<QByteArray> lines;
            for (const ReceivedCommand& c : device->instrument->received())
                lines.append(QByteArray::number(c.atMs) + ' ' + c.text);
            return lines.join('\n').toStdString();
        }
        // The value is the rest of the request, blanks included ("options 3P,CR2").
        const QByteArray rest = QByteArray::fromStdString(request).trimmed();
        const qsizetype at = rest.indexOf(words.value(2));
        const QByteArray value =
            at < 0 ? QByteArray() : rest.mid(at + words.value(2).size()).trimmed();
        return setOnDevice(*device, words.value(2).toLower(), value);
    }
    return "error unknown request";
}

// silent, partial and delay apply to any kind. Source settings change a copy of the config, and
// setConfig applies it whole. Numbers are truncated by the cast: "delay 12.7" sets 12 ms. On a
// source, "value" or any unknown word ends in the source branch's error.
std::string GpibBus::setOnDevice(Device& device, const QByteArray& what, const QByteArray& value) {
    const std::optional<double> number = text::number(value);
    if (what == "silent" && (value == "0" || value == "1")) {
        device.instrument->setSilent(value == "1");
        return "ok";
    }
    if (what == "partial" && number && *number >= 0) {
        device.partial = static_cast<int>(*number);
        return "ok";
    }
    if (what == "delay" && number && *number >= 0) {
        device.instrument->setReplyDelayMs(static_cast<int>(*number));
        return "ok";
    }
    // Changing phases here leaves options as they are, unlike build, which picks default options
    // from the phase count.
    if (device.source) {
        SourceConfig config = device.source->config();
        if (what == "options")
            config.options = value;
        else if (what == "phases" && (value == "1" || value == "3"))
            config.phases = value.toInt();
        else if (what == "revision")
            config.revision = value;
        else if (what == "load" && number && *number > 0)
            config.loadOhms = *number;
        else
            return "error unknown setting";
        device.source->setConfig(config);
        return "ok";
    }
    if (device.meter && what == "value" && number) {
        device.meter->setValue(*number);
        return "ok";
    }
    return "error unknown setting";
}

} // namespace ktr::sim
