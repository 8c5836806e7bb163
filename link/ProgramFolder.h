#pragma once

#include <QString>

namespace ktr {

// The folder where the program keeps the files it writes by itself (the export options, the
// reports saved at the end of a run): the program file's folder when the program may write
// there (a copy installed for the user by the setup program), otherwise $XDG_DATA_HOME/ktrcon/
// (by default ~/.local/share/ktrcon/). A copy installed by a package never writes into its own
// folder, even when it could (run as root): the package manager owns that folder.
// Always with a trailing "/".
class ProgramFolder {
public:
    // The file a package puts beside the program to say that the folder is its own.
    static constexpr const char* kPackageMarker = "ktrcon.packaged";

    // Whether the program in `programDir` was installed by a package: the package's marker lies
    // beside it, or the folder is part of the system (/usr, also through a symbolic link).
    static bool packaged(const QString& programDir);
    // The folder for a program file that lies in `programDir`.
    static QString locate(const QString& programDir);
    // Creates `folder` (and the folders above it) when it does not exist yet; throws KtrError
    // "Cannot create folder '<f>': <reason>" when it cannot. Every writer into the program folder
    // calls it first: a fresh installation has no data folder yet.
    static void ensureExists(const QString& folder);
};

} // namespace ktr
