#pragma once

#include "link/KtrError.h"
#include "testrun/RunnerLink.h"
#include "testrun/Stopwatch.h"

#include <QByteArray>
#include <QQueue>
#include <QSet>
#include <QStringList>
#include <array>

// The instruments as the test runner reaches them, recorded: every send, open, close and GPIB call
// becomes one line of `calls`, in order. Serial ports behave as the real ones do towards the
// runner: a send on a closed port throws "Port not open", a port listed in `unopenable` throws
// "Cannot open port ...".
class FakeRunnerLink : public ktr::RunnerLink {
public:
    bool serial = true;
    QString sourcePort = QStringLiteral("2");
    QStringList found;
    int type = 0;
    int address = 5;
    bool sourceOpen = true;
    bool busy = false;
    std::array<int, kAuxSlots> auxNumber{3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    std::array<bool, kAuxSlots> auxOpen{};
    QSet<int> unopenable;       // COM numbers that fail to open
    QQueue<QByteArray> replies; // what readReply hands out, in turn
    QStringList calls;
    QStringList log;

    bool serialMode() const override { return serial; }
    QString sourceSerialPort() const override { return sourcePort; }
    QStringList foundPorts() const override { return found; }
    int ioType() const override { return type; }
    int gpibAddress() const override { return address; }
    void setGpibAddress(int a) override { address = a; }

    bool sourcePortOpen() const override { return sourceOpen; }
    void openSourcePort() override {
        if (unopenable.contains(sourcePort.toInt()))
            throw ktr::KtrError(QStringLiteral("Cannot open port '/dev/com%1'").arg(sourcePort));
        calls.append(QStringLiteral("open source COM") + sourcePort);
        sourceOpen = true;
    }
    void sendToSourcePort(const QByteArray& text) override {
        if (!sourceOpen)
            throw ktr::KtrError(QStringLiteral("Port not open"));
        calls.append(QStringLiteral("source ") + QString::fromLatin1(text));
    }

    int auxPortNumber(int slot) const override { return auxNumber[std::size_t(slot)]; }
    void setAuxPortNumber(int slot, int number) override { auxNumber[std::size_t(slot)] = number; }
    bool auxPortOpen(int slot) const override { return auxOpen[std::size_t(slot)]; }
    void openAuxPort(int slot) override {
        const int n = auxNumber[std::size_t(slot)];
        if (unopenable.contains(n))
            throw ktr::KtrError(QStringLiteral("Cannot open port '/dev/com%1'").arg(n));
        calls.append(QStringLiteral("open CIACOM%1 COM%2").arg(slot + 2).arg(n));
        auxOpen[std::size_t(slot)] = true;
    }
    void closeAuxPort(int slot) override {
        calls.append(QStringLiteral("close CIACOM%1").arg(slot + 2));
        auxOpen[std::size_t(slot)] = false;
    }
    void sendToAuxPort(int slot, const QByteArray& text) override {
        if (!auxOpen[std::size_t(slot)])
            throw ktr::KtrError(QStringLiteral("Port not open"));
        calls.append(
            QStringLiteral("CIACOM%1 COM%2 ").arg(slot + 2).arg(auxNumber[std::size_t(slot)]) +
            QString::fromLatin1(text));
    }

    bool linkBusy() const override { return busy; }
    void setLinkBusy(bool b) override { busy = b; }
    void dropGpibDevice() override { calls.append(QStringLiteral("gpib drop")); }
    void openGpibDevice(int a, int t) override {
        calls.append(QStringLiteral("gpib open %1 %2").arg(a).arg(t));
    }
    void sendCommand(const QByteArray& text) override {
        calls.append(QStringLiteral("gpib write%1 ").arg(busy ? "" : " (not busy!)") +
                     QString::fromLatin1(text));
    }
    QByteArray readReply() override {
        calls.append(QStringLiteral("gpib read"));
        return replies.isEmpty() ? QByteArray() : replies.dequeue();
    }

    void logLine(const QString& text) override { log.append(QStringLiteral("> ") + text); }

    // Takes the recorded calls, so each check sees only what happened since the last one.
    QStringList take() {
        QStringList c = calls;
        calls.clear();
        return c;
    }
};

// A clock the test sets by hand.
class ManualClock : public ktr::RunClock {
public:
    qint64 count = 0;
    qint64 frequency = 1000;
    QTime time{13, 45, 30};
    qint64 counterValue() const override { return count; }
    qint64 counterFrequency() const override { return frequency; }
    QTime timeOfDay() const override { return time; }
};
