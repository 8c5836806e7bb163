#pragma once

#include "setup/CopyQuestions.h"
#include "setup/FolderCopy.h"
#include "setup/SetupLocations.h"
#include "setup/SetupMessages.h"

#include <QString>

namespace ktrsetup {

// "Install": copies the medium into the installation folder, makes the program and its
// settings file writable, and puts the program on the desktop and into a "Zelbor Electronic"
// menu folder. The copy asks whatever it needs to; whatever the answers, the steps go on. The
// install ends silently when the program did not arrive, and otherwise with "Setup Finished!".
// Attributes, the menu folder and the entries each fail silently on their own.
class Installer {
public:
    enum class Outcome { Finished, ProgramMissing };

    Installer(SetupLocations locations, CopyQuestions& questions, SetupMessages& messages);

    Outcome install();

    // The result of the copy of the last install (shown nowhere; for the curious).
    const FolderCopy::Result& lastCopy() const { return lastCopy_; }

private:
    void makeWritable();
    QString programFile() const;
    void createMenuFolder();
    void writeEntries(const QString& program);

    SetupLocations l_;
    CopyQuestions& questions_;
    SetupMessages& messages_;
    FolderCopy::Result lastCopy_;
};

// The names the installer looks for in the installation folder, matched without regard to case.
inline constexpr const char* kProgramName = "ktrcon";
inline constexpr const char* kSettingsName = "ktrcon.cfg";
inline constexpr const char* kIconName = "ktrcon.svg";

// The files directly in folder whose name equals name without regard to case.
QStringList filesNamed(const QString& folder, const QString& name);

} // namespace ktrsetup
