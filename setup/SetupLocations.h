#pragma once

#include <QString>

namespace ktrsetup {

// Where the setup program copies from and where it puts things. Every folder ends with "/".
struct SetupLocations {
    QString sourceFolder;       // the folder of the running setup program: the medium
    QString installFolder;      // fixed: ~/.local/opt/Zelbor Electronic/
    QString desktopFolder;      // the user's desktop folder
    QString applicationsFolder; // $XDG_DATA_HOME/applications/
    QString directoriesFolder;  // $XDG_DATA_HOME/desktop-directories/
    QString mergedMenusFolder;  // $XDG_CONFIG_HOME/menus/applications-merged/

    // The folders for a setup program lying in programFolder, from the user's home and XDG
    // settings as they are now.
    static SetupLocations forProgramFolder(const QString& programFolder);
};

// The installation folder below a home folder.
QString installFolderIn(const QString& homeFolder);

} // namespace ktrsetup
