#include "testrun/SerialNumber.h"

#include "testrun/PadText.h"

#include <string>

namespace ktr {

namespace {

// Adds 1 to a decimal digit string without leading zeros ("" is 0).
std::string plusOne(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

// Takes 1 from a decimal digit string without leading zeros that is at least 1.
std::string minusOne(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '0') {
            --*it;
            break;
        }
        *it = '9';
    }
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

} // namespace

QString incrementSerialNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    std::string digits;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        if (!digits.empty() || text[i] != QLatin1Char('0'))
            digits += char(text[i].unicode());
    }
    // value + 1: for a negative value that is -(|value| - 1).
    QString result;
    if (negative && !digits.empty()) {
        const std::string rest = minusOne(digits);
        result =
            rest.empty() ? QStringLiteral("0") : QLatin1Char('-') + QString::fromStdString(rest);
    } else {
        result = QString::fromStdString(plusOne(digits));
    }
    return padZeros(result, int(text.size()));
}

} // namespace ktr
