#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The serial device server of the system (ser2net 4, YAML configuration) started by a test in
// RFC 2217 mode on a free port of 127.0.0.1, in front of one terminal; stopped when it goes.
class Ser2Net {
public:
    static constexpr int kWaitMs = 5000;

    Ser2Net() = default;
    ~Ser2Net() { stop(); }
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    // The program, or empty when it is not installed (scripts/install-deps.sh installs it).
    static QString program() {
        QString found = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(
                QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return found;
    }
    static QString missing() {
        return QStringLiteral("ser2net is not installed (scripts/install-deps.sh installs it)");
    }

    // Writes the configuration into `folder` and starts the server; true once it listens.
    // `accepter` is "telnet(rfc2217)" for a device server with the serial port option, or
    // empty for raw TCP. The terminal is opened at `initial` settings, so that a test sees the
    // client's settings replace them.
    bool start(const QString& folder, const QString& device,
               const QString& initial = QStringLiteral("9600n81"),
               const QString& accepter = QStringLiteral("telnet(rfc2217)")) {
        port_ = freePort();
        const QString config = QDir(folder).filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (port_ == 0 || !file.open(QIODevice::WriteOnly))
            return false;
        const QString protocol = accepter.isEmpty() ? QString() : accepter + QLatin1Char(',');
        file.write(QStringLiteral("%YAML 1.1\n---\n"
                                  "connection: &instrument\n"
                                  "  accepter: %1tcp,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,%4,local\n"
                                  "  options:\n"
                                  "    kickolduser: true\n")
                       .arg(protocol)
                       .arg(port_)
                       .arg(device, initial)
                       .toUtf8());
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // -n: stay in the foreground; -u: no lock files; its own pid file, not the system's.
        process_.start(program(), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                                   config, QStringLiteral("-P"),
                                   QDir(folder).filePath(QStringLiteral("ser2net.pid"))});
        if (!process_.waitForStarted(kWaitMs))
            return false;
        return waitListening();
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    // Starts it again with the same configuration (a restarted device server).
    bool restart() {
        stop();
        process_.start();
        return process_.waitForStarted(kWaitMs) && waitListening();
    }
    quint16 port() const { return port_; }
    QByteArray address(const char* scheme = "rfc2217") const {
        return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(port_);
    }
    QByteArray output() { return process_.readAll(); }

private:
    static quint16 freePort() {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }
    // Waits until the port takes a connection (which the server closes again at once).
    bool waitListening() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs && process_.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(200)) {
                probe.abort();
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    QProcess process_;
    quint16 port_ = 0;
};
