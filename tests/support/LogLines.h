#pragma once

#include "link/CommLog.h"

#include <QStringList>

// The communication log as a list, for comparisons in tests.
inline QStringList logLines(const ktr::CommLog& log) {
    QStringList lines;
    for (const QString& line : log.lines())
        lines.append(line);
    return lines;
}
