#include "panel/Program.h"

#include "link/IoSettings.h"
#include "panel/InfoWindows.h"

#include <QApplication>

namespace ktr {

Program::Program() {
    splash_ = new SplashWindow;
    splash_->show();
    splash_->repaint();

    QApplication::setApplicationName(QStringLiteral("ktrcon"));
    QApplication::setApplicationDisplayName(QStringLiteral("KTR Control"));

    gpib_ = std::make_unique<GpibLibrary>();
    link_ = std::make_unique<InstrumentLink>(state_.io, log_, *gpib_, portMap_);
    panel_ = std::make_unique<ControlPanel>(state_, *link_, errors_);

    const QString settingsPath = IoSettingsFile::defaultPath();
    window_ = std::make_unique<MainWindow>(*panel_, errors_, settingsPath);
    errors_.setParent(window_.get());
    panel_->initialise(settingsPath);

    spreadsheet_ = std::make_unique<SpreadsheetExport>(calcModule_, OfficeOptions::forOperator());
    exportActions_ = std::make_unique<ExportActions>(
        state_.exportSettings, state_.programFolder,
        [this](const QString& message) { errors_.showError(message); }, *spreadsheet_);
    exportActions_->prepareOptions(window_.get());
    window_->setExportActions(exportActions_.get());
    window_->show();
    splash_->raise();
}

Program::~Program() {
    delete splash_.data();
}

} // namespace ktr
