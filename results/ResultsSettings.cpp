/*
 * Keeps the results setting in an INI file under the XDG configuration folder. load reads it, with
 * recording switched on by default; checked validates a typed value by parsing its target; save
 * writes both keys at once.
 */
#include "results/ResultsSettings.h"

#include "link/KtrError.h"
#include "results/ResultsTarget.h"

#include <QDir>
#include <QSettings>

namespace ktr {

namespace {
const QString kDatabaseKey = QStringLiteral("Results/Database");
const QString kEnabledKey = QStringLiteral("Results/Enabled");
} // namespace

QString ResultsSettings::target() const {
    return database.trimmed().isEmpty() ? ResultsTarget::defaultPath() : database;
}

ResultsSettings ResultsSettings::checked(const QString& database, bool enabled) {
    ResultsSettings s;
    s.database = database.trimmed();
    s.enabled = enabled;
    // Called only for the KtrError it throws on a target that cannot be read; the parsed target
    // itself is dropped.
    ResultsTarget::parse(s.target());
    return s;
}

QString ResultsSettings::path() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, so the file never lands relative to the working
    // folder.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ktrcon/results.ini");
}

ResultsSettings ResultsSettings::load() {
    const QSettings file(path(), QSettings::IniFormat);
    ResultsSettings s;
    s.database = file.value(kDatabaseKey).toString();
    // A file or key that does not exist yet reads as recording switched on.
    s.enabled = file.value(kEnabledKey, true).toBool();
    return s;
}

void ResultsSettings::save() const {
    // QSettings writes the whole file anew beside it and renames it over the old one.
    QSettings file(path(), QSettings::IniFormat);
    file.setAtomicSyncRequired(true);
    file.setValue(kDatabaseKey, database);
    file.setValue(kEnabledKey, enabled);
    file.sync();
    // sync reports nothing by itself; a failed write shows only in status.
    if (file.status() != QSettings::NoError)
        throw KtrError(QStringLiteral("Cannot write the settings file %1").arg(path()));
}

} // namespace ktr
