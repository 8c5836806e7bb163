#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A private home for one test: a temporary folder that becomes the working directory and
// XDG_CONFIG_HOME (and XDG_DATA_HOME), so a test never touches the user's files, port map or settings.
class TestHome {
public:
    TestHome()
        : oldCwd_(QDir::currentPath()), oldXdg_(qgetenv("XDG_CONFIG_HOME")),
          oldData_(qgetenv("XDG_DATA_HOME")) {
        QDir(dir_.path()).mkpath(QStringLiteral("config/ktrcon/ports"));
        QDir(dir_.path()).mkpath(QStringLiteral("dev"));
        QDir(dir_.path()).mkpath(QStringLiteral("data"));
        qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
        // The data folder too: the results database and its outbox live there.
        qputenv("XDG_DATA_HOME", dataDir().toLocal8Bit());
        QDir::setCurrent(dir_.path());
    }
    ~TestHome() {
        QDir::setCurrent(oldCwd_);
        if (oldXdg_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg_);
        if (oldData_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData_);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return dir_.path(); }
    QString configDir() const { return dir_.path() + QStringLiteral("/config"); }
    QString dataDir() const { return dir_.path() + QStringLiteral("/data"); }
    // The port map folder that PortMap reads by default.
    QString portMapDir() const { return configDir() + QStringLiteral("/ktrcon/ports"); }
    // An empty device folder: hand it to PortMap so automatic numbering finds no real device.
    QString devDir() const { return dir_.path() + QStringLiteral("/dev"); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString oldCwd_;
    QByteArray oldXdg_;
    QByteArray oldData_;
};
