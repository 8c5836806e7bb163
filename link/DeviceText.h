#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// Device texts are single-byte texts: every byte maps to one character and back (Latin-1).
inline QString fromDevice(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
inline QByteArray toDevice(const QString& text) { return text.toLatin1(); }

// Removes leading and trailing characters with codes 0 to 32 (blanks, CR, LF, other controls).
QByteArray trimControl(const QByteArray& text);
QString trimControl(const QString& text);

} // namespace ktr
