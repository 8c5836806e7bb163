/*
 * Text helpers for the simulated instruments: locale-free number formatting and parsing, line
 * framing, trimming of control bytes, C-style escaping in both directions and generated line
 * noise. Each function stands alone and keeps no state.
 */
#include "sim/SimText.h"

#include <cmath>

namespace ktr::sim::text {

QByteArray fixed(double value, int decimals) {
    // Anything that would round to zero at this precision prints as zero: with 4 decimals the
    // bound is 0.00005, so -0.00003 gives "0.0000".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0.0; // no "-0.0000"
    return QByteArray::number(value, 'f', decimals);
}

std::optional<double> number(const QByteArray& text) {
    const QByteArray t = trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Text that parses to infinity or NaN counts as no number.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QByteArray line(const QByteArray& text) {
    return text + "\r\n";
}

QByteArray trimmed(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The cast keeps bytes above 127 from reading as negative, so only codes 0 to 32 are stripped,
    // NUL included.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QByteArray> unescaped(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end has nothing to escape and fails the whole text.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            const QByteArray hex = text.mid(i + 1, 2);
            bool ok = false;
            const int code = hex.toInt(&ok, 16);
            // Exactly two hex digits must follow: "\x4" at the end of the text yields one byte and
            // fails.
            if (hex.size() != 2 || !ok)
                return std::nullopt;
            out += char(code);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

QByteArray noise(qsizetype count) {
    static constexpr char kGarbage[] = "#\xb0\xff~?\x11\x13 \x01"
                                       "abc<>*&%$!\xe4\x7f";
    constexpr qsizetype kSize = sizeof kGarbage - 1;
    QByteArray out(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        out[i] = kGarbage[(i * 5 + i / kSize) % kSize]; // 5 and 21 share no factor
    return out;
}

QByteArray escaped(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c > 126)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += ch;
    }
    return out;
}

} // namespace ktr::sim::text
