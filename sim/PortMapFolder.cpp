/*
 * Builds the port map path from XDG_CONFIG_HOME, or ~/.config when that is empty or unset.
 */
#include "sim/PortMapFolder.h"

#include <QDir>

namespace ktr::sim {

QString portMapFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString folder = base + QStringLiteral("/ktrcon/ports");
    QDir().mkpath(folder);
    return folder;
}

} // namespace ktr::sim
