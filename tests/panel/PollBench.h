#pragma once

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "panel/PanelLayout.h"
#include "panel/PanelModel.h"
#include "panel/PollCycle.h"
#include "panel/ReplyHandler.h"
#include "panel/SetpointCommands.h"
#include "sim/PtyServer.h"
#include "sim/SourceModel.h"
#include "sim/TcpBridge.h"
#include "support/TestHome.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <functional>

// The control panel's logic without its window, wired as the main window wires it, in a private
// home: the link with its serial ports resolved through the test's port map (no real device is
// ever seen) and the simulated GPIB library, the reply handler, the poll and the setpoint
// commands. A simulated source can be served on COM2 over a pseudo-terminal.
struct PollBench {
    static constexpr int kSourcePort = 2;
    static constexpr int kGpibAddress = 1;
    static constexpr int kReplyDeadlineMs = 3000;

    TestHome home;
    ktr::PortMap map{home.portMapDir(), home.devDir()};
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::InstrumentLink link{state.io, log, gpib, map};
    ktr::PanelModel model;
    ktr::ReplyHandler replies{state, model, log};
    ktr::PollCycle poll{state, link, replies, [this] { disconnect(); }};
    ktr::SetpointCommands commands{state, model, link};
    ktr::sim::SourceModel source;
    ktr::sim::PtyServer server{source};
    // Serves the source's terminal on a TCP port as well, for serveTcp().
    ktr::sim::TcpBridge bridge{server};

    bool connected = false;
    int disconnects = 0;
    int linesHandled = 0;
    // Every line the poll took, with the index of the query it was matched to.
    QList<QPair<QByteArray, int>> matched;
    // The poll's clock: every tick comes exactly one period after the one before (step()
    // moves it on).
    std::chrono::steady_clock::time_point now{};

    PollBench() {
        using C = ktr::Control;
        poll.setClock([this] { return now; });
        ktr::PanelLayout::resetReadings(model);
        ktr::PanelLayout::showSinglePhaseLayout(model, state.poll);
        for (C c : {C::Button5, C::Button6, C::Button7, C::Button8, C::BitBtn9})
            model.setVisible(c, false);
        ktr::PollCycle::fillTable(state.poll);
        poll.setLineObserver(
            [this](const QByteArray& line, int marker) { matched.append({line, marker}); });
        QObject::connect(&link, &ktr::InstrumentLink::lineReceived,
                         [this](int, const QByteArray& line) {
                             ++linesHandled;
                             poll.handleLine(line, connected);
                         });
        gpibControl("reset");
    }

    // The source on COM2 and the link serial on that port, opened.
    bool serveSerial() {
        if (!server.start(home.portMapDir(), kSourcePort))
            return false;
        state.io.serialPort = QString::number(kSourcePort);
        link.setSerialMode(true);
        link.setupPorts();
        link.sourcePort().open();
        return link.sourcePort().isOpen();
    }
    // The source on COM2 over a raw TCP socket of 127.0.0.1 (its port map entry holds the
    // address), and the link serial on that port, opened.
    bool serveTcp() {
        if (!server.start(home.portMapDir(), kSourcePort) ||
            !bridge.start(home.portMapDir(), 0))
            return false;
        state.io.serialPort = QString::number(kSourcePort);
        link.setSerialMode(true);
        link.setupPorts();
        link.sourcePort().open();
        return link.sourcePort().isOpen();
    }
    // The source on COM2 behind a serial device server: `startServer` is given the source's
    // terminal and returns the server's address, which becomes the port map entry. The link is
    // serial on that port, opened.
    template <typename StartServer> bool serveBehind(StartServer startServer) {
        if (!server.start(home.portMapDir(), kSourcePort))
            return false;
        const QByteArray address = startServer(server.slavePath());
        if (address.isEmpty())
            return false;
        const QString entry = home.portMapDir() + QStringLiteral("/com2");
        QFile::remove(entry);
        QFile file(entry);
        if (!file.open(QIODevice::WriteOnly) || file.write(address + '\n') <= 0)
            return false;
        file.close();
        state.io.serialPort = QString::number(kSourcePort);
        link.setSerialMode(true);
        link.setupPorts();
        link.sourcePort().open();
        return link.sourcePort().isOpen();
    }
    // The link on the simulated GPIB bus, the source at address 1.
    bool useGpib() {
        state.io.ioType = ktr::IoSettings::GpibAddress;
        state.io.gpibAddress = kGpibAddress;
        link.setSerialMode(false);
        link.openGpibDevice(state.io.gpibAddress, state.io.ioType);
        return link.gpibHandle() > 0;
    }

    // What Connect does to the poll.
    void connectPoll() {
        state.poll.pollIndex = ktr::PollState::kConnectIndex;
        poll.restart();
        connected = true;
    }
    // What the watchdog's Disconnect does that matters here: the poll stops, the device is
    // released, the identity forgotten.
    void disconnect() {
        ++disconnects;
        connected = false;
        poll.stop();
        link.releaseGpibDevice();
        state.connectionStatus = QStringLiteral("Disconnected");
        state.identity.setAll(QStringLiteral("---"));
    }

    // One tick. Over the serial line, when it sent a query to an answering source, waits until
    // the reply has been handled (as the 60 ms timer would before its next tick).
    bool step() {
        const int before = linesHandled;
        now += ktr::PollCycle::kTickInterval;
        poll.tick();
        if (!link.serialMode() || !link.queries().pollWaiting() || source.silent() ||
            !link.sourcePort().isOpen())
            return true;
        return waitForLine(before);
    }
    // Runs the event loop until a line beyond the first `before` has been handled, at most
    // kReplyDeadlineMs. Woken by the line itself, so no tick waits longer than its reply.
    bool waitForLine(int before) {
        if (linesHandled > before)
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&link, &ktr::InstrumentLink::lineReceived, &loop, &QEventLoop::quit);
        deadline.start(kReplyDeadlineMs);
        loop.exec();
        return linesHandled > before;
    }
    // Ticks until the marker has reached `marker` (at most `limit` ticks).
    bool stepUntil(int marker, int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            if (!step())
                return false;
            if (state.poll.queryMarker == marker)
                return true;
        }
        return false;
    }
    // The query marker after each of `count` ticks.
    QList<int> markers(int count) {
        QList<int> seen;
        for (int i = 0; i < count; ++i) {
            if (!step())
                break;
            seen.append(state.poll.queryMarker);
        }
        return seen;
    }

    // Replies put in the field of a query they did not answer, judged against the source's own
    // record of which query each of its replies answered (the n-th line received is the n-th
    // reply sent).
    int wrongFields() const {
        const auto& answered = source.answered();
        int wrong = 0;
        for (qsizetype i = 0; i < matched.size(); ++i) {
            const int marker = matched[i].second;
            if (marker < 0)
                continue;
            if (i >= qsizetype(answered.size()) ||
                answered[size_t(i)].query != state.poll.pollTable[marker].chopped(1) ||
                answered[size_t(i)].reply != matched[i].first)
                ++wrong;
        }
        return wrong;
    }

    // The commands the source received over the serial line, in order.
    QByteArrayList serialReceived() const {
        QByteArrayList texts;
        for (const auto& command : source.received())
            texts.append(command.text);
        return texts;
    }
    // The commands the simulated GPIB source received, in order.
    static QByteArrayList gpibReceived() {
        const QByteArray all = gpibControl("received " + QByteArray::number(kGpibAddress));
        return all.isEmpty() ? QByteArrayList() : all.split('\n');
    }

    // A request to the simulated GPIB library that the link has loaded.
    static QByteArray gpibControl(const QByteArray& request) {
        void* lib = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return {};
        using Control = const char* (*)(const char*);
        auto control = reinterpret_cast<Control>(::dlsym(lib, "ktrsim_gpib_control"));
        const QByteArray answer = control ? QByteArray(control(request.constData())) : QByteArray();
        ::dlclose(lib);
        return answer;
    }
};

// The queries of the poll table at these indices, without their line ends, as a source
// receives them.
inline QByteArrayList queriesAt(const ktr::PollState& poll, const QList<int>& indices) {
    QByteArrayList texts;
    for (int i : indices)
        if (!poll.pollTable[i].isEmpty())
            texts.append(poll.pollTable[i].chopped(1));
    return texts;
}

// first, first + 1, ..., last
inline QList<int> range(int first, int last) {
    QList<int> r;
    for (int i = first; i <= last; ++i)
        r.append(i);
    return r;
}
