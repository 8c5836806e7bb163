#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <map>

namespace ktr::sim {

class MeterModel;
class PtyServer;
class SourceModel;
class TcpBridge;

// The control commands of ktrsim, one per line on its standard input, for tests and demos:
//   silent 0|1, delay MS, jitter MS, burst 0|1, noise 0|1   fault modes of the source
//   unplug [N]                                   pull the port of the source (or of COM N)
//   plug                                         serve the source again on its COM number
//   received [N]                                 the commands of the source (or of the meter on
//                                                COM N) as "R <ms> <text>" (ms since ktrsim
//                                                started), then "end"
//   clear [N]                                    forget the received commands
//   termios [N]                                  the line settings on the terminal of the source
//                                                (or of COM N): "COM<n> 19200 8N1 none"
//   options TEXT, phases 1|3, revision TEXT, model TEXT, load OHMS
//   meter N VALUE | meter N probe                fixed reading of the meter on COM N, or its probe
//   quit
// Every command but "received" and "quit" answers "ok" or "error <reason>", so that a script can
// wait for it to take effect.
class BenchControl {
public:
    BenchControl(SourceModel& source, PtyServer& sourceServer, QString portMapFolder,
                 qint64 originMs);

    void addMeter(int comNumber, MeterModel& meter, PtyServer& server);
    // The source is served over TCP as well: "plug" registers its address again.
    void setSourceBridge(TcpBridge* bridge) { sourceBridge_ = bridge; }

    // Carries out one control line and returns the lines to print (without line ends).
    QList<QByteArray> execute(const QByteArray& line);
    bool quitRequested() const { return quit_; }

private:
    struct MeterPort {
        MeterModel* meter;
        PtyServer* server;
    };

    SourceModel& source_;
    PtyServer& sourceServer_;
    QString portMapFolder_;
    int sourceCom_;
    qint64 originMs_;
    std::map<int, MeterPort> meters_;
    TcpBridge* sourceBridge_ = nullptr;
    bool quit_ = false;
};

} // namespace ktr::sim
