#pragma once

#include "export/CalcModule.h"
#include "export/CalcOffice.h"
#include "export/OfficeProcess.h"
#include "export/SpreadsheetExport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <memory>
#include <thread>

// A headless office of the test's own: a private profile in a temporary folder, a pipe of its
// own, generous deadlines for a loaded machine, and killed with its whole process group at the
// end. `readBack` is a second connection for making workbooks and reading cells.
class OfficeFixture {
public:
    OfficeFixture() {
        options.program = ktr::OfficeOptions::defaultProgram();
        options.pipeName = QStringLiteral("ktrcon_test_%1").arg(QCoreApplication::applicationPid());
        options.extraArguments = {QStringLiteral("--headless"),
                                  QStringLiteral("-env:UserInstallation=") +
                                      QUrl::fromLocalFile(dir.filePath("profile")).toString()};
        options.startDeadline = std::chrono::seconds(240);
        options.callDeadline = std::chrono::seconds(120);
        exporter = std::make_unique<ktr::SpreadsheetExport>(module, options);
    }
    ~OfficeFixture() { stop(); }

    // Why the office tests cannot run here; empty when they can.
    QString missing() {
        if (!module.load())
            return module.problem();
        if (!QFileInfo(options.program).isExecutable())
            return QStringLiteral("no office program at ") + options.program;
        return {};
    }

    // Starts the office (through the exporter's process, so that the exporter's watchdog knows
    // it) and connects the read-back connection. Returns false when it did not come up.
    bool start() {
        exporter->process().start(options);
        readBack = module.createOffice();
        const auto until = std::chrono::steady_clock::now() + options.startDeadline;
        while (std::chrono::steady_clock::now() < until) {
            if (readBack->connect(options.pipeName.toStdString()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    void stop() {
        readBack.reset();
        exporter->process().killGroup();
    }

    std::string url(const QString& path) const {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
    }

    QTemporaryDir dir;
    ktr::CalcModule module;
    ktr::OfficeOptions options;
    std::unique_ptr<ktr::SpreadsheetExport> exporter;
    std::shared_ptr<ktr::CalcOffice> readBack;
};
