#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ktr {

// NI-488.2 status bits and error codes that the program names.
namespace gpib {
constexpr int ERR = 0x8000;
constexpr int TMO = 0x4000;
constexpr int END = 0x2000;
constexpr int CMPL = 0x0100;
constexpr int EDVR = 0;
constexpr int EABO = 6;
constexpr int ENEB = 7;
constexpr int ECFG = 252;
constexpr int T3s = 12;
constexpr int T10s = 13;
} // namespace gpib

struct GpibStatus {
    int ibsta = 0;
    int iberr = 0;
    long ibcnt = 0;
};

// The GPIB library with the NI-488.2 calls, loaded once at start by file name and bound by name.
// When the file or one of the names is missing, GPIB is unavailable for the run: every call then
// fails as a bus without a board does (returns -1; status ERR, error ENEB, count 0), so the error
// list says why. The file names are tried in order; the first that loads with every name wins.
class GpibLibrary {
public:
    static QStringList defaultFileNames(); // "libgpib.so.0", "libni4882.so"

    explicit GpibLibrary(const QStringList& fileNames = defaultFileNames());
    ~GpibLibrary();
    GpibLibrary(const GpibLibrary&) = delete;
    GpibLibrary& operator=(const GpibLibrary&) = delete;

    bool available() const { return handle_ != nullptr; }
    // Why the library is unavailable (for the log); empty when it is available.
    const QString& problem() const { return problem_; }

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
    int ibfind(const QByteArray& name);
    int ibwrt(int ud, const QByteArray& data);
    // Reads at most `count` bytes into `buffer`.
    int ibrd(int ud, char* buffer, long count);
    int ibclr(int ud);
    int ibloc(int ud);
    int ibtmo(int ud, int code);
    // Status word, error code and transfer count of the last call on this thread.
    GpibStatus status() const;

private:
    struct Api;
    // Binds every entry point; returns the names that are missing (empty when all are there).
    static QStringList bindAll(void* handle, Api& api);

    void* handle_ = nullptr;
    Api* api_ = nullptr;
    QString problem_;
};

} // namespace ktr
