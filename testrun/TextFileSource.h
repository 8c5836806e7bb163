#pragma once

#include <QFile>
#include <QString>

namespace ktr {

// Opens a text file for reading; throws KtrError "Cannot open file '<path>': <reason>".
void openForReading(QFile& file, const QString& path);

} // namespace ktr
