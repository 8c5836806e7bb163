#pragma once

#include "setup/SetupLocations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <utility>
#include <vector>

// A private home for the setup tests: HOME and the XDG variables point into a temporary
// folder, whose user-dirs file names a desktop folder of its own; a medium folder beside it
// holds what the setup program would lie next to.
class SetupHome {
public:
    SetupHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            saved_.emplace_back(name, qgetenv(name));
        QDir root(dir_.path());
        root.mkpath(QStringLiteral("home/.config"));
        root.mkpath(QStringLiteral("home/.local/share"));
        root.mkpath(QStringLiteral("medium"));
        qputenv("HOME", home().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home() + QStringLiteral("/.local/share")).toLocal8Bit());
        setDesktop(QStringLiteral("$HOME/Arbeitsfläche"));
    }
    ~SetupHome() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    SetupHome(const SetupHome&) = delete;
    SetupHome& operator=(const SetupHome&) = delete;

    QString home() const { return dir_.path() + QStringLiteral("/home"); }
    QString medium() const { return dir_.path() + QStringLiteral("/medium"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Names the desktop folder in the user-dirs file, as a user's desktop session does.
    void setDesktop(const QString& value) {
        QFile f(home() + QStringLiteral("/.config/user-dirs.dirs"));
        f.open(QIODevice::WriteOnly);
        f.write("XDG_DESKTOP_DIR=\"" + value.toUtf8() + "\"\n");
    }

    ktrsetup::SetupLocations locations() const {
        return ktrsetup::SetupLocations::forProgramFolder(medium());
    }

    // A file on the medium (folders made as needed) with the given permissions.
    void addToMedium(const QString& name, const QByteArray& bytes,
                     QFileDevice::Permissions perms = QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther) {
        const QString file = medium() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        QFile::setPermissions(file, perms);
    }

private:
    QTemporaryDir dir_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};
