#pragma once

#include "sim/Instrument.h"

#include <QByteArray>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ktr::sim {

class MeterModel;
class SourceModel;

// What one call on the bus gives back: the function's return value and the status the
// NI-488.2 interface reports for it (status word, error code, transfer count).
struct GpibResult {
    int ret = 0;
    int ibsta = 0;
    int iberr = 0;
    long ibcnt = 0;
};

// A simulated GPIB bus with one board (board 0) and the simulated instruments at their primary
// addresses. It behaves like a real bus as far as a program can tell: a device handle for an
// address without a device opens, but writing to it finds no listener; a read with nothing to
// send waits for the handle's timeout. Device replies are the models' replies; a write
// discards an unread reply, as an instrument does when it gets a new command.
//
// Devices are described by a text (the environment variable KTRSIM_GPIB):
//   kind,address,name[,key=value...] ; ...
// kind "source" or "meter"; keys of a source: phases, options, revision, model, serial,
// manufacturer, load; of a meter: value. A field without "=" continues the value before it,
// so "options=3P,OT1" keeps its comma. Meters measure the first source on the bus.
//
// Thread-safe: calls may come from any thread; a read waits without holding the bus.
class GpibBus {
public:
    static constexpr int ERR = 0x8000;
    static constexpr int TMO = 0x4000;
    static constexpr int END = 0x2000;
    static constexpr int CMPL = 0x0100;
    static constexpr int EDVR = 0;
    static constexpr int ENOL = 2;
    static constexpr int EARG = 4;
    static constexpr int EABO = 6;
    static constexpr int ENEB = 7;
    static constexpr int ECFG = 252;
    static constexpr int IbcTMO = 0x0003;          // ibconfig option: I/O timeout
    static constexpr int kDefaultTimeoutCode = 13; // T10s, for devices opened by name

    static constexpr const char* kDefaultDevices = "source,1,Device 1";

    GpibBus(const QByteArray& description, double timeoutScale);
    // The bus as the environment describes it: KTRSIM_GPIB (kDefaultDevices when unset) and the
    // timeout scale KTRSIM_TIMEOUT_SCALE (default 1). "reset" reads them again.
    static std::unique_ptr<GpibBus> fromEnvironment();
    ~GpibBus();
    GpibBus(const GpibBus&) = delete;
    GpibBus& operator=(const GpibBus&) = delete;

    // The NI-488.2 timeout of a timeout code (0 = none, 1 = 10 us, ... 12 = 3 s, 13 = 10 s,
    // ... 17 = 1000 s); nothing for a code outside 0 to 17. Code 0 waits 1000 s here.
    static std::optional<std::chrono::microseconds> timeoutOf(int code);

    GpibResult ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
    GpibResult ibfind(const char* name);
    GpibResult ibwrt(int ud, const void* buffer, long count);
    GpibResult ibrd(int ud, void* buffer, long count);
    GpibResult ibclr(int ud);
    GpibResult ibloc(int ud);
    GpibResult ibtmo(int ud, int code);
    GpibResult ibconfig(int ud, int option, int value);

    // Test requests: "reset" (re-read the description, drop handles, clear state),
    // "set <address> silent 0|1 | partial N | options TEXT | phases 1|3 | revision TEXT |
    // delay MS | load OHMS | value V", "board ecfg|ok", "received <address>",
    // "stamps <address>" (the received commands as "<monotonic ms> <text>" lines, comparable with
    // the stamps of the pseudo-terminal servers), "count ibtmo|ibdev|ibfind|ibclr|ibloc". Answers
    // "ok", "error <reason>" or the data asked for.
    std::string control(const std::string& request);

private:
    struct Device;
    struct Handle {
        int address = 0;
        int timeoutCode = kDefaultTimeoutCode;
    };

    static QByteArray environmentDevices();
    static double environmentScale();
    void build(const QByteArray& description);
    Device* deviceAt(int address);
    Handle* handleOf(int ud);
    GpibResult newHandle(int address, int timeoutCode);
    GpibResult timedOut(int timeoutCode, long count) const;
    std::string setOnDevice(Device& device, const QByteArray& what, const QByteArray& value);

    mutable std::mutex mutex_;
    double timeoutScale_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<int, Handle> handles_;
    int nextHandle_ = 1;
    bool boardMisconfigured_ = false;
    int countIbtmo_ = 0;
    int countIbdev_ = 0;
    int countIbfind_ = 0;
    int countIbclr_ = 0;
    int countIbloc_ = 0;
};

} // namespace ktr::sim
