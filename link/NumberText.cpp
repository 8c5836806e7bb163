/*
 * Reads numbers from text without regard to the user's locale. toInt32 takes integer texts whole.
 * For decimals the operator types, typedValue first checks the shape of the text by hand for the
 * TypedForm and only then lets std::from_chars compute the value; readTypedNumber and
 * isTypedNumber both rest on typedValue.
 */
#include "link/NumberText.h"

#include "link/KtrError.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace ktr {

qint32 toInt32(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* const end = begin + bytes.size();
    bool plus = false;
    if (begin != end && *begin == '+') {
        plus = true; // from_chars takes "-" but not "+"
        ++begin;
    }
    qint32 value = 0;
    // No blanks are skipped, so " 5" and "5 " are refused. A value outside qint32, such as
    // "2147483648", sets result_out_of_range. "+-5" parses as -5 here and is refused by the plus
    // check below.
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Non-Latin-1 characters became '?', which stops the parse as well.
    if (begin == end || error != std::errc() || stop != end || (plus && *begin == '-'))
        throw KtrError(QStringLiteral("'") + text +
                       QStringLiteral("' is not a valid integer value"));
    return value;
}

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The number of a typed text, or nothing when the text is not one number in the typed form.
std::optional<double> typedValue(const QString& text, TypedForm form) {
    // Blanks around the number are allowed; blanks inside it stop the scan and fail at the end
    // check.
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) {
        if (form == TypedForm::Unsigned)
            return std::nullopt;
        ++i;
    }
    // digits counts both sides of the point, so ".5" and "5." pass while "." alone is refused.
    int digits = 0;
    while (i < n && isDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && isDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // Only Real reads an exponent: for Signed, "1e3" leaves the 'e' unread and fails at i != n.
    if (form == TypedForm::Real && i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        int exponentDigits = 0;
        while (i < n && isDigit(t[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // Only ASCII characters passed: the Latin-1 bytes are the text. from_chars ignores the
    // user's locale and takes no leading "+".
    QByteArray bytes = t.toLatin1();
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    double value = 0;
    const auto [stop, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(),
                                               value);
    // An exponent such as "1e400" overflows a double and is refused here rather than read as
    // infinity.
    if (error != std::errc() || stop != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

QString typedNumberMessage(const QString& text, TypedForm form) {
    return QStringLiteral("'%1' is not a number: type digits with \".\" as the decimal point, "
                          "such as %2")
        .arg(text, form == TypedForm::Unsigned ? QStringLiteral("230.5 (no sign)")
                                               : QStringLiteral("230.5 or -1.5"));
}

bool isTypedNumber(const QString& text, TypedForm form) {
    return typedValue(text, form).has_value();
}

double readTypedNumber(const QString& text, TypedForm form) {
    const std::optional<double> value = typedValue(text, form);
    if (!value)
        throw KtrError(typedNumberMessage(text, form));
    return *value;
}

} // namespace ktr
