/*
 * Starts the Qt application and creates the window with locations taken from the folder holding
 * the setup executable. It sizes the window to the larger of its size hint and its minimum,
 * centres it on its screen's available area, and runs the event loop.
 */
#include "setup/SetupLocations.h"
#include "setup/SetupWindow.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Setup"));
    QApplication::setApplicationDisplayName(QStringLiteral("Setup"));

    ktrsetup::SetupWindow window(
        ktrsetup::SetupLocations::forProgramFolder(QApplication::applicationDirPath()));
    window.resize(window.minimumSizeHint().expandedTo(window.minimumSize()));
    if (const QScreen* screen = window.screen()) {
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
    }
    window.show();
    return QApplication::exec();
}
