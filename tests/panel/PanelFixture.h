#pragma once

#include "support/RecordingErrorSink.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "panel/ControlPanel.h"
#include "sim/PtyServer.h"
#include "sim/SourceModel.h"

#include <QFile>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <vector>

// A private bench for the control panel: simulated sources on chosen COM numbers, registered in
// the test's own port map folder, and the program's link and control panel wired as at start.
struct PanelFixture {
    explicit PanelFixture(std::initializer_list<int> comNumbers) {
        for (int n : comNumbers) {
            auto source = std::make_unique<ktr::sim::SourceModel>();
            auto server = std::make_unique<ktr::sim::PtyServer>(*source);
            if (!server->start(home.portMapDir(), n))
                qFatal("cannot start the simulated source on COM%d", n);
            sources.push_back(std::move(source));
            servers.push_back(std::move(server));
        }
    }
    // Writes settings for the next start.
    void writeSettings(const ktr::IoSettings& s) {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ktr::IoSettingsFile::encode(s));
    }
    void start() { panel.initialise(settingsPath()); }
    QString settingsPath() const { return home.file(QStringLiteral("KTRCON.cfg")); }

    TestHome home;
    std::vector<std::unique_ptr<ktr::sim::SourceModel>> sources;
    std::vector<std::unique_ptr<ktr::sim::PtyServer>> servers;
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap map{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, map};
    RecordingErrorSink errors;
    ktr::ControlPanel panel{state, link, errors};
};
