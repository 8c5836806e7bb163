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

// The power of ten of the first significant digit of a number text made by readReal (digits,
// an optional "." with digits, an optional "e" exponent): 0 for "5", 2 for "100", -3 for
// "0.001", 398 for "1" with 400 zeros and "e-1". Only its sign is used, to tell a value too large
// for a double from one too small; the sums are held at a bound so no digit count overflows.
long long magnitudeExponent(const std::string& number) {
    constexpr long long kBound = 1'000'000'000'000LL;
    const auto e = number.find('e');
    const std::string mantissa = number.substr(0, e);
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    const auto first = mantissa.find_first_not_of("0.");
    if (first == std::string::npos)
        return 0; // all zeros: never out of range
    long long magnitude = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
    if (e != std::string::npos) {
        long long exponent = 0;
        std::size_t k = e + 1;
        const bool minus = k < number.size() && number[k] == '-';
        if (k < number.size() && (number[k] == '-' || number[k] == '+'))
            ++k;
        for (; k < number.size(); ++k)
            exponent = std::min(exponent * 10 + (number[k] - '0'), kBound);
        magnitude += minus ? -exponent : exponent;
    }
    return magnitude;
}

// The longest prefix of a text that forms a real by readReal's rule, as plain ASCII without
// its sign; empty when the text holds no digit there.
struct RealPrefix {
    bool negative = false;
    std::string number;
};

RealPrefix realPrefix(QStringView text) {
    RealPrefix p;
    qsizetype i = skipBlanks(text);
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        p.negative = text[i] == QLatin1Char('-');
        ++i;
    }
    std::string& number = p.number;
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
    if (!digits) {
        number.clear();
        return p;
    }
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
    return p;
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
    const RealPrefix p = realPrefix(text);
    if (p.number.empty())
        return 0;
    const std::string& number = p.number;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range)
        value = magnitudeExponent(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    (void)end;
    return p.negative ? -value : value;
}

bool holdsNumber(QStringView text) {
    return !realPrefix(text).number.empty();
}

} // namespace ktr::NumberReader
