/*
 * Loads a GPIB shared library at run time with dlopen and binds its NI-488.2 entry points by name
 * with dlsym into a private Api table. The constructor tries each file name in order, keeps the
 * first whose bindAll reports nothing missing, and otherwise gathers one problem per file into
 * problem_. Each wrapper forwards to its bound pointer while api_ is set and returns -1 when it is
 * not; status() then gives kNoBoard. Where a library lacks ibtmo or ThreadIbcnt, ibconfig or
 * ThreadIbcntl is bound instead, and the wrapper calls whichever pointer is set.
 */
#include "link/GpibLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace ktr {

namespace {

// The timeout option of ibconfig, for libraries where ibtmo is only a macro.
constexpr int kIbcTMO = 3;

// What every call reports while no library is loaded: a bus without a board.
constexpr GpibStatus kNoBoard{gpib::ERR, gpib::ENEB, 0};

} // namespace

// The bound entry points. Alternatives (ibfindA, ibconfig, ThreadIbcntl) fill in for names that
// some libraries do not export.
struct GpibLibrary::Api {
    using Dev = int (*)(int, int, int, int, int, int);
    using Find = int (*)(const char*);
    using Transfer = int (*)(int, void*, long);
    using Write = int (*)(int, const void*, long);
    using Unit = int (*)(int);
    using Tmo = int (*)(int, int);
    using Config = int (*)(int, int, int);
    using Status = int (*)();
    using LongStatus = long (*)();

    Dev ibdev = nullptr;
    Find ibfind = nullptr;
    Write ibwrt = nullptr;
    Transfer ibrd = nullptr;
    Unit ibclr = nullptr;
    Unit ibloc = nullptr;
    Tmo ibtmo = nullptr;
    // Bound only when ibtmo is missing, so at most one of ibtmo and ibconfig is set; ibtmo() tests
    // ibtmo first.
    Config ibconfig = nullptr;
    Status ibsta = nullptr;
    Status iberr = nullptr;
    Status ibcnt = nullptr;
    // Bound only when ThreadIbcnt is missing; status() reads the count from whichever of the two
    // is set.
    LongStatus ibcntl = nullptr;
};

QStringList GpibLibrary::defaultFileNames() {
    return {QStringLiteral("libgpib.so.0"), QStringLiteral("libni4882.so")};
}

namespace {
// dlsym gives null for a name the library does not export, and that null pointer is how bindAll
// sees a missing entry point.
template <typename F> F bind(void* handle, const char* name) {
    return reinterpret_cast<F>(::dlsym(handle, name));
}
} // namespace

GpibLibrary::GpibLibrary(const QStringList& fileNames) {
    QStringList problems;
    for (const QString& fileName : fileNames) {
        // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails
        // here, not at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
        void* handle = ::dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror returns null when no error is recorded, so the file name then stands in the
            // problem text instead.
            const char* why = ::dlerror();
            problems.append(why ? QString::fromLocal8Bit(why)
                                : fileName + QStringLiteral(": cannot be loaded"));
            continue;
        }
        // The Api is kept only together with its handle: on a missing name both are released
        // before the next file is tried, so handle_ and api_ are both set or both null.
        auto* api = new Api;
        const QStringList missing = bindAll(handle, *api);
        if (missing.isEmpty()) {
            handle_ = handle;
            api_ = api;
            return;
        }
        delete api;
        ::dlclose(handle);
        problems.append(fileName + QStringLiteral(": missing ") +
                        missing.join(QStringLiteral(", ")));
    }
    // Reached with an empty list only when fileNames itself was empty; otherwise problem_ reads
    // e.g. "GPIB not available: <dlerror text>; libni4882.so: missing ibtmo".
    if (problems.isEmpty())
        problems.append(QStringLiteral("no GPIB library named"));
    problem_ = QStringLiteral("GPIB not available: ") + problems.join(QStringLiteral("; "));
}

QStringList GpibLibrary::bindAll(void* handle, Api& api) {
    QStringList missing;
    // Records the name when `found` is false; for a pair of alternatives the main name is
    // reported, so a library with neither ibtmo nor ibconfig shows "ibtmo".
    auto need = [&missing](bool found, const char* what) {
        if (!found)
            missing.append(QLatin1StringView(what));
    };
    api.ibdev = bind<Api::Dev>(handle, "ibdev");
    need(api.ibdev, "ibdev");
    api.ibfind = bind<Api::Find>(handle, "ibfind");
    if (!api.ibfind)
        api.ibfind = bind<Api::Find>(handle, "ibfindA");
    need(api.ibfind, "ibfind");
    api.ibwrt = bind<Api::Write>(handle, "ibwrt");
    need(api.ibwrt, "ibwrt");
    api.ibrd = bind<Api::Transfer>(handle, "ibrd");
    need(api.ibrd, "ibrd");
    api.ibclr = bind<Api::Unit>(handle, "ibclr");
    need(api.ibclr, "ibclr");
    api.ibloc = bind<Api::Unit>(handle, "ibloc");
    need(api.ibloc, "ibloc");
    api.ibtmo = bind<Api::Tmo>(handle, "ibtmo");
    if (!api.ibtmo)
        api.ibconfig = bind<Api::Config>(handle, "ibconfig");
    need(api.ibtmo || api.ibconfig, "ibtmo");
    api.ibsta = bind<Api::Status>(handle, "ThreadIbsta");
    need(api.ibsta, "ThreadIbsta");
    api.iberr = bind<Api::Status>(handle, "ThreadIberr");
    need(api.iberr, "ThreadIberr");
    api.ibcnt = bind<Api::Status>(handle, "ThreadIbcnt");
    if (!api.ibcnt)
        api.ibcntl = bind<Api::LongStatus>(handle, "ThreadIbcntl");
    need(api.ibcnt || api.ibcntl, "ThreadIbcnt");
    return missing;
}

// api_ only holds pointers into the library, so it is freed first and the library is unloaded
// after.
GpibLibrary::~GpibLibrary() {
    delete api_;
    if (handle_)
        ::dlclose(handle_);
}

int GpibLibrary::ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    return api_ ? api_->ibdev(board, pad, sad, tmo, eot, eos) : -1;
}

int GpibLibrary::ibfind(const QByteArray& name) {
    // QByteArray keeps a terminating zero behind its data.
    return api_ ? api_->ibfind(name.constData()) : -1;
}

int GpibLibrary::ibwrt(int ud, const QByteArray& data) {
    return api_ ? api_->ibwrt(ud, data.constData(), static_cast<long>(data.size())) : -1;
}

int GpibLibrary::ibrd(int ud, char* buffer, long count) {
    return api_ ? api_->ibrd(ud, buffer, count) : -1;
}

int GpibLibrary::ibclr(int ud) {
    return api_ ? api_->ibclr(ud) : -1;
}

int GpibLibrary::ibloc(int ud) {
    return api_ ? api_->ibloc(ud) : -1;
}

int GpibLibrary::ibtmo(int ud, int code) {
    if (!api_)
        return -1;
    return api_->ibtmo ? api_->ibtmo(ud, code) : api_->ibconfig(ud, kIbcTMO, code);
}

GpibStatus GpibLibrary::status() const {
    if (!api_)
        return kNoBoard;
    GpibStatus s;
    s.ibsta = api_->ibsta();
    s.iberr = api_->iberr();
    // ThreadIbcnt's int is widened to long so both sources fill the same ibcnt field.
    s.ibcnt = api_->ibcnt ? static_cast<long>(api_->ibcnt()) : api_->ibcntl();
    return s;
}

} // namespace ktr
