#pragma once

#include <QString>
#include <QtGlobal>

namespace ktr {

// Integer texts as the operator and the settings file give them: an optional sign and decimal
// digits, read without regard to the user's locale. Throws KtrError
// "'<text>' is not a valid integer value" for anything else, or when the value does not fit.
qint32 toInt32(const QString& text);

} // namespace ktr
