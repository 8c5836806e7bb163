#pragma once

#include <QString>

namespace ktr {

// The report's serial number plus one, as "Serial # +1" and the first "Single Step" do it: the text
// is read as an integer (leading blanks, sign, digits up to the first other character; no digits
// reads as 0), 1 is added, and the result is padded with "0" on the left to the former length of
// the text. Works on the decimal text itself, so numbers of any length count on correctly:
// "0505000120" gives "0505000121", "0999" and "999" give "1000", "A12" gives "001".
QString incrementSerialNumber(const QString& text);

} // namespace ktr
