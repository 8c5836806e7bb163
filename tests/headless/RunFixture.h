#pragma once

#include "support/TestHome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// ktrsim and ktrcon-run as processes in one private home: the port map folder and the working
// directory of both are the home's, and automatic port numbering sees an empty device folder.
class RunFixture {
public:
    static constexpr int kWaitMs = 10000;

    struct Result {
        int status = -1;
        QString err;
    };

    ~RunFixture() {
        if (sim_.state() != QProcess::NotRunning) {
            ::kill(pid_t(sim_.processId()), SIGTERM);
            sim_.waitForFinished(kWaitMs);
        }
    }

    TestHome home;

    static QString bin(const QString& name) {
        return qEnvironmentVariable("KTR_BIN_DIR") + QLatin1Char('/') + name;
    }

    // Starts ktrsim with `args`; true once it said it is ready.
    bool startSim(QStringList args = {}) {
        args << QStringLiteral("--portmap") << home.portMapDir();
        sim_.start(bin(QStringLiteral("ktrsim")), args);
        if (!sim_.waitForStarted(kWaitMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            if (!sim_.canReadLine() && !sim_.waitForReadyRead(100))
                continue;
            if (sim_.readLine().trimmed() == "ready")
                return true;
        }
        return false;
    }

    // Writes a test file into the home and returns its path.
    QString testFile(const QString& name, const QByteArray& rows,
                     const QByteArray& serial = "0001") const {
        const QString path = home.file(name);
        QFile f(path);
        const QByteArray text = "Test-File:\r\nReporter:;Tester\r\nUnit:;KTR 3000\r\nSerial #:;" +
                                serial + "\r\n\r\n" + rows;
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return {};
        return path;
    }

    Result run(const QStringList& args, int timeoutMs = 120000) const {
        QProcess p;
        p.setWorkingDirectory(home.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configDir());
        env.insert(QStringLiteral("KTRCON_DEVICE_DIR"), home.devDir());
        p.setProcessEnvironment(env);
        p.start(bin(QStringLiteral("ktrcon-run")), args);
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("<did not finish>");
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

private:
    QProcess sim_;
};
