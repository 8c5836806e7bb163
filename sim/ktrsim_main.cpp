// ktrsim: the simulated bench. Serves a simulated power source (and optional multimeters) on
// pseudo-terminals registered in the port map folder, so that the program can be run and tested
// without hardware. Control commands on standard input: see BenchControl.h.

#include "sim/BenchControl.h"
#include "sim/MeterModel.h"
#include "sim/PortMapFolder.h"
#include "sim/PtyServer.h"
#include "sim/SimClock.h"
#include "sim/SimText.h"
#include "sim/SourceModel.h"
#include "sim/SourceProbe.h"
#include "sim/TcpBridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Self-pipe: onSignal writes one byte to the write end, and a notifier on the read end ends the
// event loop from normal code instead of from the handler. Both ends stay -1 until pipe2 in main.
int signalPipe[2] = {-1, -1};

// Only write is called, which may be used in a signal handler. The pipe is non-blocking, so when
// it is full the byte is lost, but a wakeup is already pending then.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Writes the raw bytes and a newline without flushing; callers flush once after a batch of lines.
void print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

// Standard input may be closed when ktrsim runs in the background: make sure descriptor 0 is
// something harmless, so that no terminal we open later takes its place.
void guardStdin() {
    // F_GETFD fails with EBADF only when descriptor 0 is closed. open then returns the lowest free
    // descriptor, which may be 0 itself and is then kept as it is; any other descriptor is moved
    // onto 0 and closed.
    if (::fcntl(0, F_GETFD) < 0 && errno == EBADF) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd > 0) {
            ::dup2(fd, 0);
            ::close(fd);
        }
    }
}

} // namespace

// Options are parsed and checked first, and any error ends with exit code 2. Then the output files
// are opened, the source model is configured, and the terminal servers and TCP bridges are
// started. Signal and standard-input handling follow. The addresses are printed before "ready",
// and then the event loop runs.
int main(int argc, char** argv) {
    // Runs before QCoreApplication or any server can open a descriptor that would land on 0.
    guardStdin();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktrsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated KTR power source and meters on pseudo-terminals (and TCP ports)."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("COM number of the source (default 2)."),
                                     QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption phasesOpt(QStringLiteral("phases"),
                                       QStringLiteral("1 or 3 phases (default 1)."),
                                       QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optionsOpt(
        QStringLiteral("options"),
        QStringLiteral("Option text of \"*opt?\" (default \"3P\" for three phases, else empty)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption revisionOpt(
        QStringLiteral("revision"), QStringLiteral("Firmware revision."), QStringLiteral("TEXT"));
    const QCommandLineOption modelOpt(QStringLiteral("model"), QStringLiteral("Model name."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption meterOpt(QStringLiteral("meter"),
                                      QStringLiteral("Serve a multimeter on COM N (repeatable)."),
                                      QStringLiteral("N"));
    const QCommandLineOption portmapOpt(
        QStringLiteral("portmap"),
        QStringLiteral("Port map folder (default $XDG_CONFIG_HOME/ktrcon/ports)."),
        QStringLiteral("DIR"));
    const QCommandLineOption delayOpt(
        QStringList{QStringLiteral("reply-delay-ms"), QStringLiteral("delay")},
        QStringLiteral("Reply delay of the source in ms (default 0)."), QStringLiteral("MS"),
        QStringLiteral("0"));
    const QCommandLineOption jitterOpt(
        QStringLiteral("jitter-ms"),
        QStringLiteral("Each reply's delay varies by up to MS either way (default 0)."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption answersOpt(
        QStringLiteral("answers"),
        QStringLiteral("Write one line \"<query>\\t<reply>\" per reply line of the source to "
                       "FILE, in the order the replies go out (escaped as for --trace)."),
        QStringLiteral("FILE"));
    const QCommandLineOption loadOpt(QStringLiteral("load"),
                                     QStringLiteral("Load resistance in ohms (default 50)."),
                                     QStringLiteral("OHMS"));
    const QCommandLineOption traceOpt(
        QStringLiteral("trace"),
        QStringLiteral("Write one line \"<monotonic ns> <bytes>\" per write of the source to FILE "
                       "(bytes escaped: \\r \\n \\\\ \\xHH)."),
        QStringLiteral("FILE"));
    const QCommandLineOption traceInOpt(
        QStringLiteral("trace-in"),
        QStringLiteral("Write one line \"<monotonic ns> COM<n> <command>\" per command received "
                       "by the source or a meter to FILE (escaped as for --trace)."),
        QStringLiteral("FILE"));
    const QCommandLineOption varyOpt(
        QStringLiteral("varying"),
        QStringLiteral("Readings change in their last digit at every query, as a real source's."));
    const QCommandLineOption replyOpt(
        QStringLiteral("reply"),
        QStringLiteral("The source answers QUERY with TEXT exactly, escapes \\r \\n \\t \\\\ "
                       "\\xHH decoded (\"meas:volt?=ERR -113\\r\\n\"; repeatable)."),
        QStringLiteral("QUERY=TEXT"));
    const QCommandLineOption noiseReplyOpt(
        QStringLiteral("noise-reply"),
        QStringLiteral("The source answers QUERY with BYTES bytes of noise: no digit, no line end "
                       "(repeatable)."),
        QStringLiteral("QUERY=BYTES"));
    const QCommandLineOption tcpOpt(
        QStringLiteral("tcp"),
        QStringLiteral("Serve the source (PORT) or the meter on COM N (N=PORT) on a TCP port of "
                       "127.0.0.1 as well, 0 for a free one; its port map entry then holds the "
                       "address \"tcp://127.0.0.1:PORT\" (repeatable)."),
        QStringLiteral("[N=]PORT"));
    parser.addOptions({tcpOpt, portOpt, phasesOpt, optionsOpt, revisionOpt, modelOpt, meterOpt, portmapOpt,
                       delayOpt, jitterOpt, answersOpt, loadOpt, traceOpt, traceInOpt, varyOpt,
                       replyOpt, noiseReplyOpt});
    // process exits by itself on --help and on unknown options.
    parser.process(app);

    const auto fail = [](const QString& why) {
        std::fprintf(stderr, "ktrsim: %s\n", qPrintable(why));
        return 2;
    };

    bool ok = false;
    // The default "2" gives COM2; only 1 to 256 is accepted.
    const int sourceCom = parser.value(portOpt).toInt(&ok);
    if (!ok || sourceCom < 1 || sourceCom > 256)
        return fail(QStringLiteral("--port takes a number from 1 to 256"));
    ktr::sim::SourceConfig config;
    // A text that is no number gives 0 and so fails the check below.
    config.phases = parser.value(phasesOpt).toInt();
    if (config.phases != 1 && config.phases != 3)
        return fail(QStringLiteral("--phases takes 1 or 3"));
    // Default options are chosen only after the phase count is known to be 1 or 3.
    config.options = parser.isSet(optionsOpt)
                         ? parser.value(optionsOpt).toLatin1()
                         : ktr::sim::SourceConfig::defaultOptions(config.phases);
    if (parser.isSet(revisionOpt))
        config.revision = parser.value(revisionOpt).toLatin1();
    if (parser.isSet(modelOpt))
        config.model = parser.value(modelOpt).toLatin1();
    if (parser.isSet(loadOpt)) {
        config.loadOhms = parser.value(loadOpt).toDouble(&ok);
        if (!ok || config.loadOhms <= 0.0)
            return fail(QStringLiteral("--load takes a resistance above 0"));
    }
    const int delay = parser.value(delayOpt).toInt(&ok);
    if (!ok || delay < 0)
        return fail(QStringLiteral("--reply-delay-ms takes milliseconds"));
    const int jitter = parser.value(jitterOpt).toInt(&ok);
    if (!ok || jitter < 0)
        return fail(QStringLiteral("--jitter-ms takes milliseconds"));
    std::vector<int> meterComs;
    // A meter may not take the source's COM number.
    for (const QString& m : parser.values(meterOpt)) {
        const int n = m.toInt(&ok);
        if (!ok || n < 1 || n > 256 || n == sourceCom)
            return fail(QStringLiteral("--meter takes a free COM number from 1 to 256"));
        meterComs.push_back(n);
    }
    // COM number -> TCP port; the source's COM number for a bare PORT.
    std::map<int, quint16> tcpPorts;
    // "5020" serves the source on port 5020; "3=5021" serves the meter on COM3. Without "=", eq is
    // -1 and mid(0) takes the whole text. Port 0 asks for a free port, and a later option for the
    // same COM replaces an earlier one.
    for (const QString& t : parser.values(tcpOpt)) {
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        bool comOk = true;
        bool portOk = false;
        const int com = eq < 0 ? sourceCom : t.left(eq).toInt(&comOk);
        const int tcpPort = t.mid(eq + 1).toInt(&portOk);
        const bool known = com == sourceCom || std::find(meterComs.begin(), meterComs.end(),
                                                         com) != meterComs.end();
        if (!comOk || !portOk || tcpPort < 0 || tcpPort > 65535 || !known)
            return fail(QStringLiteral("--tcp takes PORT or N=PORT for a served COM N, not '%1'")
                            .arg(t));
        tcpPorts[com] = static_cast<quint16>(tcpPort);
    }
    const QString folder =
        parser.isSet(portmapOpt) ? parser.value(portmapOpt) : ktr::sim::portMapFolder();
    // Declared before the servers, so that it is closed (and flushed) after they are gone.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, &std::fclose);
    if (parser.isSet(traceOpt)) {
        // encodeName converts the path to the file system's encoding.
        trace.reset(std::fopen(QFile::encodeName(parser.value(traceOpt)).constData(), "w"));
        if (!trace)
            return fail(
                QStringLiteral("cannot write the trace file %1").arg(parser.value(traceOpt)));
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> answers(nullptr, &std::fclose);
    if (parser.isSet(answersOpt)) {
        answers.reset(std::fopen(QFile::encodeName(parser.value(answersOpt)).constData(), "w"));
        if (!answers)
            return fail(
                QStringLiteral("cannot write the answers file %1").arg(parser.value(answersOpt)));
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceIn(nullptr, &std::fclose);
    if (parser.isSet(traceInOpt)) {
        traceIn.reset(std::fopen(QFile::encodeName(parser.value(traceInOpt)).constData(), "w"));
        if (!traceIn)
            return fail(
                QStringLiteral("cannot write the trace file %1").arg(parser.value(traceInOpt)));
    }
    // Stamps each received command with the monotonic clock as it is taken from the terminal.
    const auto traceCommands = [&traceIn](ktr::sim::PtyServer& server) {
        // When --trace-in is not given, nothing is connected.
        if (!traceIn)
            return;
        QObject::connect(
            &server, &ktr::sim::PtyServer::commandReceived,
            [file = traceIn.get(), &server](const QByteArray& line) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                std::fprintf(file, "%lld COM%d %s\n", static_cast<long long>(ns),
                             server.comNumber(), ktr::sim::text::escaped(line).constData());
                std::fflush(file);
            });
    };

    ktr::sim::SourceModel source(config);
    source.setReplyDelayMs(delay);
    source.setJitterMs(jitter);
    source.setVaryingReadings(parser.isSet(varyOpt));
    // eq > 0 demands a non-empty query. A text that text::unescaped rejects ends the program:
    // "meas:volt?=ERR -113\r\n" maps the query "meas:volt?" to the decoded reply bytes.
    for (const QString& r : parser.values(replyOpt)) {
        const qsizetype eq = r.indexOf(QLatin1Char('='));
        const std::optional<QByteArray> bytes =
            eq > 0 ? ktr::sim::text::unescaped(r.mid(eq + 1).toLatin1()) : std::nullopt;
        if (!bytes)
            return fail(QStringLiteral("--reply takes QUERY=TEXT, not '%1'").arg(r));
        source.setFixedReply(r.left(eq).toLatin1(), *bytes);
    }
    for (const QString& r : parser.values(noiseReplyOpt)) {
        const qsizetype eq = r.indexOf(QLatin1Char('='));
        const qsizetype count = eq > 0 ? r.mid(eq + 1).toLongLong(&ok) : 0;
        // 1 << 26 bytes is the 64 MB limit in the message; a count of 0 is allowed.
        if (eq <= 0 || !ok || count < 0 || count > (qsizetype(1) << 26))
            return fail(
                QStringLiteral("--noise-reply takes QUERY=BYTES (up to 64 MB), not '%1'").arg(r));
        source.setFixedReply(r.left(eq).toLatin1(), ktr::sim::text::noise(count));
    }
    ktr::sim::PtyServer sourceServer(source);
    // The port map entry is written here, so a failure here leaves no entry for the COM number.
    if (!sourceServer.start(folder, sourceCom))
        return fail(QStringLiteral("cannot serve COM%1 in %2").arg(sourceCom).arg(folder));
    traceCommands(sourceServer);
    if (answers) {
        QObject::connect(&sourceServer, &ktr::sim::PtyServer::replyAnswered,
                         [file = answers.get()](const QByteArray& query, const QByteArray& reply) {
                             std::fprintf(file, "%s\t%s\n",
                                          ktr::sim::text::escaped(query).constData(),
                                          ktr::sim::text::escaped(reply).constData());
                             std::fflush(file);
                         });
    }
    // Unlike the other files, this one is not flushed per line; its buffered lines reach the file
    // when it is closed.
    if (trace) {
        QObject::connect(&sourceServer, &ktr::sim::PtyServer::bytesWritten,
                         [file = trace.get()](qint64 stampNs, const QByteArray& bytes) {
                             std::fprintf(file, "%lld %s\n", static_cast<long long>(stampNs),
                                          ktr::sim::text::escaped(bytes).constData());
                         });
    }

    // meters is declared before meterServers, so the servers are destroyed first and never outlive
    // the models they serve; control, declared later, is destroyed before both.
    std::vector<std::unique_ptr<ktr::sim::MeterModel>> meters;
    std::vector<std::unique_ptr<ktr::sim::PtyServer>> meterServers;
    ktr::sim::BenchControl control(source, sourceServer, folder, ktr::sim::steadyNowMs());
    for (int com : meterComs) {
        meters.push_back(std::make_unique<ktr::sim::MeterModel>());
        // Every meter measures the one source.
        meters.back()->setProbe(ktr::sim::outputProbe(source));
        meterServers.push_back(std::make_unique<ktr::sim::PtyServer>(*meters.back()));
        if (!meterServers.back()->start(folder, com))
            return fail(QStringLiteral("cannot serve COM%1 in %2").arg(com).arg(folder));
        control.addMeter(com, *meters.back(), *meterServers.back());
        traceCommands(*meterServers.back());
    }

    // The instruments served over TCP as well; their addresses are printed after their terminals.
    std::vector<std::pair<int, std::unique_ptr<ktr::sim::TcpBridge>>> bridges;
    // The map yields COM numbers in ascending order. The source's server is the default, and a
    // meter server with the same COM replaces it; the option check already made sure the COM is
    // served.
    for (const auto& [com, tcpPort] : tcpPorts) {
        ktr::sim::PtyServer* server = &sourceServer;
        for (const auto& m : meterServers)
            if (m->comNumber() == com)
                server = m.get();
        auto bridge = std::make_unique<ktr::sim::TcpBridge>(*server);
        if (!bridge->start(folder, tcpPort))
            return fail(QStringLiteral("cannot serve COM%1 on 127.0.0.1:%2").arg(com).arg(tcpPort));
        // Only the source's bridge is handed to the bench control.
        if (server == &sourceServer)
            control.setSourceBridge(bridge.get());
        bridges.emplace_back(com, std::move(bridge));
    }

    // Quit cleanly on SIGINT, SIGTERM and SIGHUP: the servers' destructors remove the links.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("cannot create a pipe"));
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // A write to a closed peer then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of an interactive shell, reading the terminal must not stop us.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });

    // Control commands on standard input; its end (or an input that is no stream) only ends the
    // control, never the simulator.
    QByteArray inBuffer;
    QSocketNotifier stdinNotifier(0, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        // A read of 0 is end of input and disables the notifier; EAGAIN and EINTR are passing
        // states, and any other error disables it too, leaving the simulator running.
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                stdinNotifier.setEnabled(false);
            return;
        }
        inBuffer.append(buffer, n);
        qsizetype end;
        // Only complete lines are executed; the rest waits for its newline. Input "status\nse"
        // runs "status" and keeps "se".
        while ((end = inBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = inBuffer.left(end);
            inBuffer.remove(0, end + 1);
            for (const QByteArray& out : control.execute(line))
                print(out);
            std::fflush(stdout);
            // Checked after each line, so lines after a quit request in the same read are not run.
            if (control.quitRequested()) {
                stdinNotifier.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
    });

    // Terminals first, then TCP addresses, then "ready", flushed together, so a process driving
    // ktrsim can wait for "ready" and then read every address.
    print("COM" + QByteArray::number(sourceCom) + ' ' + sourceServer.slavePath().toLocal8Bit());
    for (const auto& server : meterServers)
        print("COM" + QByteArray::number(server->comNumber()) + ' ' +
              server->slavePath().toLocal8Bit());
    for (const auto& [com, bridge] : bridges)
        print("COM" + QByteArray::number(com) + ' ' + bridge->address().toLatin1());
    print("ready");
    std::fflush(stdout);

    // exec returns after quit(); the destructors then run in reverse order of declaration, servers
    // before the trace files.
    const int rc = app.exec();
    return rc;
}
