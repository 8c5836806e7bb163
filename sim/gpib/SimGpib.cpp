// The simulated GPIB library: the NI-488.2 calls the program binds by name, served by one
// simulated bus (GpibBus). A C library of this kind keeps its bus and the per-thread status for
// the whole process; that state lives here and nowhere else.

#include "sim/gpib/GpibBus.h"

#include <memory>
#include <mutex>
#include <string>

#define KTRSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ktr::sim::GpibBus& bus() {
    static const std::unique_ptr<ktr::sim::GpibBus> instance = ktr::sim::GpibBus::fromEnvironment();
    return *instance;
}

thread_local int tlIbsta = 0;
thread_local int tlIberr = 0;
thread_local long tlIbcnt = 0;

int report(const ktr::sim::GpibResult& r) {
    tlIbsta = r.ibsta;
    tlIberr = r.iberr;
    tlIbcnt = r.ibcnt;
    return r.ret;
}

} // namespace

KTRSIM_EXPORT int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    return report(bus().ibdev(board, pad, sad, tmo, eot, eos));
}
KTRSIM_EXPORT int ibfind(const char* name) {
    return report(bus().ibfind(name));
}
KTRSIM_EXPORT int ibfindA(const char* name) {
    return report(bus().ibfind(name));
}
KTRSIM_EXPORT int ibwrt(int ud, const void* buf, long cnt) {
    return report(bus().ibwrt(ud, buf, cnt));
}
KTRSIM_EXPORT int ibrd(int ud, void* buf, long cnt) {
    return report(bus().ibrd(ud, buf, cnt));
}
KTRSIM_EXPORT int ibclr(int ud) {
    return report(bus().ibclr(ud));
}
KTRSIM_EXPORT int ibloc(int ud) {
    return report(bus().ibloc(ud));
}
KTRSIM_EXPORT int ibtmo(int ud, int v) {
    return report(bus().ibtmo(ud, v));
}
KTRSIM_EXPORT int ibconfig(int ud, int option, int value) {
    return report(bus().ibconfig(ud, option, value));
}
KTRSIM_EXPORT int ThreadIbsta(void) {
    return tlIbsta;
}
KTRSIM_EXPORT int ThreadIberr(void) {
    return tlIberr;
}
KTRSIM_EXPORT int ThreadIbcnt(void) {
    return static_cast<int>(tlIbcnt);
}
KTRSIM_EXPORT long ThreadIbcntl(void) {
    return tlIbcnt;
}

// Test hook: see GpibBus::control.
KTRSIM_EXPORT const char* ktrsim_gpib_control(const char* request) {
    thread_local std::string answer;
    answer = bus().control(request ? std::string(request) : std::string());
    return answer.c_str();
}
