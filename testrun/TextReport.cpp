/*
 * Keeps the text report as stored fixed lines plus a count of row lines, which are made on demand
 * from report rows starting at firstRow_.
 */
#include "testrun/TextReport.h"

#include "testrun/PadText.h"

namespace ktr {

void TextReport::clear(int firstRow) {
    fixed_.clear();
    firstRow_ = firstRow;
    rowLines_ = 0;
}

void TextReport::appendFixedLine(const QString& line) {
    if (rowLines_ > 0) {
        // A fixed line after row lines keeps its place only as a materialised line.
        for (int i = 0; i < rowLines_; ++i)
            fixed_.append(rowLine(table_.row(firstRow_ + i)));
        firstRow_ += rowLines_;
        rowLines_ = 0;
    }
    fixed_.append(line);
}

QString TextReport::line(int i) const {
    if (i < 0 || i >= lineCount())
        return {};
    if (i < fixed_.size())
        return fixed_[i];
    return rowLine(table_.row(firstRow_ + i - int(fixed_.size())));
}

QStringList TextReport::lines() const {
    QStringList all;
    all.reserve(lineCount());
    for (int i = 0; i < lineCount(); ++i)
        all.append(line(i));
    return all;
}

QString TextReport::rowLine(const QStringList& r) {
    // Missing cells count as empty, so a short row still gives a full-width line.
    const auto at = [&](int c) { return c < r.size() ? r[c] : QString(); };
    return padText(at(0), 4, true) + QLatin1Char(' ') + padText(at(1), 15, false) +
           padText(at(2), 12, true) + padText(at(3), 12, true) + padText(at(4), 12, true) +
           QLatin1Char(' ') + at(5);
}

} // namespace ktr
