#include "setup/Installer.h"

#include "setup/EntryFile.h"
#include "setup/MenuEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ktrsetup {

QStringList filesNamed(const QString& folder, const QString& name) {
    QStringList found;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.fileName().compare(name, Qt::CaseInsensitive) == 0)
            found.append(info.absoluteFilePath());
    }
    return found;
}

Installer::Installer(SetupLocations locations, CopyQuestions& questions, SetupMessages& messages)
    : l_(std::move(locations)), questions_(questions), messages_(messages) {}

Installer::Outcome Installer::install() {
    FolderCopy copy(questions_);
    lastCopy_ = copy.copy(l_.sourceFolder, l_.installFolder);

    makeWritable();

    const QString program = programFile();
    if (program.isEmpty())
        return Outcome::ProgramMissing;

    createMenuFolder();
    writeEntries(program);
    messages_.information(QStringLiteral("Setup Finished!"));
    return Outcome::Finished;
}

void Installer::makeWritable() {
    // The program writes its settings file, and the program file is replaced by the next
    // install: both writable by their owner, whatever they were on the medium. The program
    // keeps its execute permission.
    for (const char* name : {kProgramName, kSettingsName}) {
        for (const QString& file : filesNamed(l_.installFolder, QLatin1String(name))) {
            const QFileDevice::Permissions mode =
                QFile::permissions(file) &
                ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QFile::setPermissions(file, mode | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
}

QString Installer::programFile() const {
    const QStringList found = filesNamed(l_.installFolder, QLatin1String(kProgramName));
    return found.isEmpty() ? QString() : found.first();
}

void Installer::createMenuFolder() {
    // The folder in the menu: a subfolder for its entry, a directory entry that names it, and
    // a menu file merged into the applications menu. Existing ones are written anew.
    QDir().mkpath(l_.applicationsFolder + QLatin1String(menu::kEntrySubfolder));
    if (QDir().mkpath(l_.directoriesFolder))
        writeEntryFile(l_.directoriesFolder + QLatin1String(menu::kDirectoryFileName),
                       menu::directoryEntry());
    if (QDir().mkpath(l_.mergedMenusFolder))
        writeEntryFile(l_.mergedMenusFolder + QLatin1String(menu::kMenuFileName),
                       menu::mergedMenu());
}

void Installer::writeEntries(const QString& program) {
    const QStringList icons = filesNamed(l_.installFolder, QLatin1String(kIconName));
    const QByteArray entry = menu::desktopEntry(program, QDir::cleanPath(l_.installFolder),
                                                icons.isEmpty() ? QString() : icons.first());
    const QString entryName = QLatin1String(menu::kEntryFileName);
    // The desktop: a folder that is missing is made; one that cannot be written leaves the
    // entry out. A desktop entry there must be executable to be started.
    if (QDir().mkpath(l_.desktopFolder))
        writeEntryFile(l_.desktopFolder + entryName, entry, true);
    writeEntryFile(l_.applicationsFolder + QLatin1String(menu::kEntrySubfolder) + QLatin1Char('/') +
                       entryName,
                   entry);
}

} // namespace ktrsetup
