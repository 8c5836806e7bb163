#pragma once

#include <QByteArray>

#include <optional>

// Number and line helpers shared by the simulated instruments. Conversions never depend on
// the user's locale: device texts always use ".".
namespace ktr::sim::text {

// Fixed-point text with the given number of decimals, e.g. 230 with 4 gives "230.0000".
QByteArray fixed(double value, int decimals);
// A number typed the way a device parser accepts it (blanks around it are allowed); nothing
// when the text is empty or holds anything else.
std::optional<double> number(const QByteArray& text);
// A reply line as it goes on the wire: the text with "\r\n".
QByteArray line(const QByteArray& text);
// The text without leading and trailing bytes of code 0 to 32.
QByteArray trimmed(const QByteArray& text);
// A text with the C escapes \r, \n, \t, \\ and \xHH turned into their bytes; nothing when an
// escape is incomplete or unknown.
std::optional<QByteArray> unescaped(const QByteArray& text);
// Bytes on one printable line, as the simulator's records write them: \r, \n, \\ and \xHH
// for other control characters and bytes above 126.
QByteArray escaped(const QByteArray& bytes);
// Count bytes of line noise as a faulty source sends it: Latin-1 garbage without a digit and
// without a line end.
QByteArray noise(qsizetype count);

} // namespace ktr::sim::text
