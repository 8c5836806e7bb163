#include "testrun/NumberReader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace ktr::NumberReader {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

qsizetype skipBlanks(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    return i;
}

} // namespace

int readInteger(QStringView text) {
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Grows no further once beyond the int range, so any number of digits reads safely.
    constexpr long long kBeyond = static_cast<long long>(INT_MAX) + 2;
    long long value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i].unicode() - '0'), kBeyond);
    if (negative)
        return int(std::max(-value, static_cast<long long>(INT_MIN)));
    return int(std::min(value, static_cast<long long>(INT_MAX)));
}

double readReal(QStringView text) {
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // The longest prefix from here that forms a number; its characters are plain ASCII.
    std::string number;
    qsizetype j = i;
    bool digits = false;
    for (; j < text.size() && isDigit(text[j]); ++j) {
        number += char(text[j].unicode());
        digits = true;
    }
    if (j < text.size() && text[j] == QLatin1Char('.')) {
        std::string fraction = ".";
        qsizetype k = j + 1;
        for (; k < text.size() && isDigit(text[k]); ++k)
            fraction += char(text[k].unicode());
        if (fraction.size() > 1 || digits) {
            number += fraction;
            digits = digits || fraction.size() > 1;
            j = k;
        }
    }
    if (!digits)
        return 0;
    if (j < text.size() && (text[j] == QLatin1Char('E') || text[j] == QLatin1Char('e'))) {
        std::string exponent = "e";
        qsizetype k = j + 1;
        if (k < text.size() && (text[k] == QLatin1Char('+') || text[k] == QLatin1Char('-')))
            exponent += char(text[k++].unicode());
        bool expDigits = false;
        for (; k < text.size() && isDigit(text[k]); ++k) {
            exponent += char(text[k].unicode());
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives 0: tell them apart by the exponent's sign
        // and the digits before it.
        const auto e = number.find('e');
        const bool tiny = e != std::string::npos && number.compare(e, 2, "e-") == 0;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    (void)end;
    return negative ? -value : value;
}

} // namespace ktr::NumberReader
