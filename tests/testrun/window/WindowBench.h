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
#include "panel/MainWindow.h"
#include "sim/MeterModel.h"
#include "sim/PtyServer.h"
#include "sim/SourceModel.h"
#include "testrun/window/TestWindow.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <functional>

// The program's main window over a private bench: the simulated source on COM2, a simulated
// multimeter on COM5 (both over pseudo-terminals), and on the simulated GPIB bus the source at
// address 1 and a multimeter at address 12.
struct WindowBench {
    static constexpr int kSourceCom = 2;
    static constexpr int kMeterCom = 5;
    static constexpr int kGpibMeter = 12;

    explicit WindowBench(int ioType = ktr::IoSettings::Serial) {
        qputenv("KTRSIM_GPIB", "source,1,Device 1;meter,12,DMM");
        gpibControl("reset");
        if (!sourceServer.start(home.portMapDir(), kSourceCom) ||
            !meterServer.start(home.portMapDir(), kMeterCom))
            qFatal("cannot start the simulated bench");
        meter.setValue(1.2345);
        ktr::IoSettings settings;
        settings.serialPort = QString::number(kSourceCom);
        settings.ioType = ioType;
        settings.gpibAddress = 1;
        QFile f(settingsPath());
        if (!f.open(QIODevice::WriteOnly) || f.write(ktr::IoSettingsFile::encode(settings)) < 0)
            qFatal("cannot write the settings");
        f.close();
        panel.initialise(settingsPath());
        window = std::make_unique<ktr::MainWindow>(panel, errors, settingsPath());
        window->show();
    }

    QString settingsPath() const { return home.file(QStringLiteral("KTRCON.cfg")); }

    // Opens the test window from the menu and runs `body` inside it, while it is modal; then
    // closes it (without the question about unsaved changes).
    void inTestWindow(const std::function<void(ktr::TestWindow&)>& body) {
        bool ran = false;
        QTimer::singleShot(0, window.get(), [&] {
            ktr::TestWindow* w = window->testWindow();
            if (!w)
                return;
            ran = true;
            w->setCloseQuestion([](const QString&) { return ktr::TestWindow::CloseChoice::Discard; });
            body(*w);
            w->close();
        });
        window->openTestWindow();
        QVERIFY(ran);
    }

    // A request to the simulated GPIB library.
    static QByteArray gpibControl(const QByteArray& request) {
        void* lib = ::dlopen("libgpib.so.0", RTLD_NOW);
        if (!lib)
            return {};
        using Control = const char* (*)(const char*);
        auto control = reinterpret_cast<Control>(::dlsym(lib, "ktrsim_gpib_control"));
        const QByteArray answer = control ? QByteArray(control(request.constData())) : QByteArray();
        ::dlclose(lib);
        return answer;
    }

    static QStringList logTail(const ktr::CommLog& log, qsizetype from) {
        QStringList lines;
        for (qsizetype i = from; i < qsizetype(log.lines().size()); ++i)
            lines.append(log.lines()[std::size_t(i)]);
        return lines;
    }

    TestHome home;
    ktr::sim::SourceModel source;
    ktr::sim::PtyServer sourceServer{source};
    ktr::sim::MeterModel meter;
    ktr::sim::PtyServer meterServer{meter};
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap map{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, map};
    RecordingErrorSink errors;
    ktr::ControlPanel panel{state, link, errors};
    std::unique_ptr<ktr::MainWindow> window;
};

// A step row: time, command, value 1, value 3, lower and upper limit, comment, show.
struct Step {
    const char* time;
    const char* command;
    const char* value1 = "0";
    const char* value3 = "0";
    const char* lower = "";
    const char* upper = "";
    const char* comment = "";
    const char* show = "1";
};

// Writes the steps into rows 1, 2, ... of the window's test table and shows them.
inline void fillTable(ktr::TestWindow& w, std::initializer_list<Step> steps) {
    using C = ktr::TestTable::Column;
    ktr::TestTable& t = w.session().table();
    int row = 1;
    for (const Step& s : steps) {
        t.setCell(row, C::Time, QString::fromLatin1(s.time));
        t.setCell(row, C::Command, QString::fromLatin1(s.command));
        t.setCell(row, C::Value1, QString::fromLatin1(s.value1));
        t.setCell(row, C::Value3, QString::fromLatin1(s.value3));
        t.setCell(row, C::LowerLimit, QString::fromLatin1(s.lower));
        t.setCell(row, C::UpperLimit, QString::fromLatin1(s.upper));
        t.setCell(row, C::Comment, QString::fromLatin1(s.comment));
        t.setCell(row, C::Show, QString::fromLatin1(s.show));
        ++row;
    }
    w.tableReplaced();
}

inline QPushButton* windowButton(ktr::TestWindow& w, const char* name) {
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}
