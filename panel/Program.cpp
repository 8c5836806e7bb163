#include "panel/Program.h"

#include "link/IoSettings.h"
#include "panel/InfoWindows.h"
#include "panel/Logo.h"

#include <QApplication>
#include <QFileInfo>

namespace ktr {

Program::Program() : Program(Options{}) {}

Program::Program(const Options& options) {
    if (options.errors)
        errors_ = options.errors;
    YesNoQuestion& questions = options.questions ? *options.questions : boxQuestions_;
    const QString settingsPath = IoSettingsFile::defaultPath();

    // Before anything is shown: a second copy in this folder would fight the first over the
    // settings file and the source's port.
    copyLock_ = std::make_unique<SingleCopyLock>(QFileInfo(settingsPath).absolutePath());
    if (!copyLock_->acquire()) {
        const QString text =
            QStringLiteral("Another copy of KTR Control (process %1) is running in this folder.\n\n"
                           "Both copies would write \"%2\" here, and the first copy holds the "
                           "serial port of the source.\n\nQuit this copy?")
                .arg(copyLock_->otherCopy())
                .arg(QLatin1StringView(IoSettingsFile::kFileName));
        if (questions.ask(QString::fromLatin1(kApplicationTitle), text))
            return;
    }

    splash_ = std::make_unique<SplashWindow>();
    splash_->show();
    splash_->repaint();

    // The application's title goes to message boxes only: as display name the toolkit would
    // append it to every window's caption.
    QApplication::setApplicationName(QStringLiteral("ktrcon"));

    gpib_ = std::make_unique<GpibLibrary>();
    portMap_ = options.deviceFolder.isEmpty()
                   ? std::make_unique<PortMap>()
                   : std::make_unique<PortMap>(PortMap::defaultMapFolder(), options.deviceFolder);
    link_ = std::make_unique<InstrumentLink>(state_.io, log_, *gpib_, *portMap_);
    panel_ = std::make_unique<ControlPanel>(state_, *link_, *errors_);

    window_ = std::make_unique<MainWindow>(*panel_, *errors_, settingsPath);
    // Closing the main window ends the program at any moment, also while the splash is up: the
    // toolkit's quit closes every window first and stops at one that refuses.
    QObject::connect(window_.get(), &MainWindow::closed, splash_.get(), &SplashWindow::programEnds);
    boxErrors_.setParent(window_.get());
    panel_->initialise(settingsPath);

    spreadsheet_ = std::make_unique<SpreadsheetExport>(calcModule_, OfficeOptions::forOperator());
    exportActions_ = std::make_unique<ExportActions>(
        state_.exportSettings, state_.programFolder,
        [this](const QString& message) { errors_->showError(message); }, *spreadsheet_);
    exportActions_->prepareOptions(window_.get());
    window_->setExportActions(exportActions_.get());
    window_->showCentred();
    splash_->raise();
    splash_->mainWindowShown();
}

Program::~Program() = default;

} // namespace ktr
