#pragma once

#include <QStringView>

namespace ktr {

// The two ways the test runner reads numbers from table cells, replies and operator answers.
// Both use "." as the decimal separator whatever the user's locale, and neither ever fails: a text
// that holds no number reads as 0.
namespace NumberReader {

// Leading blanks, an optional sign, then decimal digits up to the first other character. A text
// without digits reads as 0 ("NEXT", "" and "0" alike). Values beyond the int range are held at
// its ends.
int readInteger(QStringView text);

// Leading blanks, an optional sign, digits, an optional "." with digits, an optional exponent
// ("E" or "e", optional sign, digits). An empty text reads as 0. A text with further characters
// after the number gives the number in front of the first character that does not belong to it
// ("12.5V" gives 12.5, "1.2.3" gives 1.2, "1e" gives 1). A value too large for a double reads as
// plus or minus infinity.
double readReal(QStringView text);

// Whether readReal finds a digit in the text: false for "", "abc", "V230", "ERR -113" and ".",
// which all read as 0 without holding one.
bool holdsNumber(QStringView text);

} // namespace NumberReader

} // namespace ktr
