/*
 * Builds the setup folders from the program folder, the home folder and the XDG data and config
 * homes as Qt reports them. Each folder passes through withSlash(), so every one ends in "/".
 */
#include "setup/SetupLocations.h"

#include <QDir>
#include <QStandardPaths>

namespace ktrsetup {

namespace {

QString withSlash(const QString& folder) {
    // An empty folder stays empty instead of becoming "/", which would name the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

QString installFolderIn(const QString& homeFolder) {
    // "/home/u" and "/home/u/" give the same result, since withSlash adds the slash only when it
    // is missing.
    return withSlash(homeFolder) + QStringLiteral(".local/opt/Zelbor Electronic/");
}

SetupLocations SetupLocations::forProgramFolder(const QString& programFolder) {
    SetupLocations l;
    l.sourceFolder = withSlash(QDir(programFolder).absolutePath());
    l.installFolder = installFolderIn(QDir::homePath());
    // The desktop folder as the user's XDG user-dirs file names it, else ~/Desktop.
    l.desktopFolder = withSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QString dataHome =
        withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString configHome =
        withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    l.applicationsFolder = dataHome + QStringLiteral("applications/");
    l.directoriesFolder = dataHome + QStringLiteral("desktop-directories/");
    l.mergedMenusFolder = configHome + QStringLiteral("menus/applications-merged/");
    return l;
}

} // namespace ktrsetup
