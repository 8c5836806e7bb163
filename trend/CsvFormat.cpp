/*
 * Turns reading sets into CSV bytes: a header with one column per quantity and phase, and lines
 * that copy a source text into its field only when number() accepts it.
 */
#include "trend/CsvFormat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ktr {

// header(1) gives "Time,U1 [V],I1 [A],P1 [W],S1 [VA],Ipk1 [A],PF1,CF1\r\n"; quantities with no
// unit get no brackets.
QByteArray CsvFormat::header(int phases) {
    QByteArray out = "Time";
    for (int p = 0; p < phases; ++p) {
        for (const QuantityInfo& q : kQuantities) {
            out += ',';
            out += q.symbol;
            out += QByteArray::number(p + 1);
            if (*q.unit) {
                out += " [";
                out += q.unit;
                out += ']';
            }
        }
    }
    return out + "\r\n";
}

QByteArray CsvFormat::line(const ReadingSet& set) {
    QByteArray out = timeText(QDateTime::fromMSecsSinceEpoch(set.timeMs));
    // The phase count is clamped to 1..3 so the index stays inside texts; for example, phases == 5
    // still gives 21 columns.
    const int columns = qBound(1, set.phases, kMaxPhases) * kQuantityCount;
    for (int c = 0; c < columns; ++c) {
        out += ',';
        if (!std::isnan(number(set.texts[c])))
            out += set.texts[c].toLatin1();
    }
    return out + "\r\n";
}

QByteArray CsvFormat::timeText(const QDateTime& local) {
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
}

double CsvFormat::number(const QString& text) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // A leading "+" is a plain number too; from_chars alone takes only "-".
    if (first != last && *first == '+')
        ++first;
    // After the '+' is skipped, a '-' means the text began with "+-", such as "+-5", and that is
    // rejected.
    if (first == last || (*first == '-' && bytes.startsWith('+')))
        return kNone;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // The whole text must parse: "12V" stops before the end, and "inf" or "nan" parse but are not
    // finite, so all three give NaN.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return kNone;
    return value;
}

} // namespace ktr
