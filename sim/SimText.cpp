#include "sim/SimText.h"

#include <cmath>

namespace ktr::sim::text {

QByteArray fixed(double value, int decimals) {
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
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace ktr::sim::text
