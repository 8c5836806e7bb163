#pragma once

#include "trend/ReadingSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ktr {

// The lines of the readings log: comma-separated, "." as decimal separator whatever the locale,
// CR LF at the end. The header names each reading with its phase and unit ("U1 [V]"); a line
// holds the local time of the set (ISO 8601 with milliseconds) and the readings as the source
// sent them. A reading that is not a plain number is left empty, so the columns always line up
// and every field reads as a number.
class CsvFormat {
public:
    static QByteArray header(int phases);
    static QByteArray line(const ReadingSet& set);
    // "2026-12-14T09:41:02.005": local time, no offset (what spreadsheets read as a date).
    static QByteArray timeText(const QDateTime& local);
    // The reading as a number, or NaN when the text is no plain decimal number.
    static double number(const QString& text);
};

} // namespace ktr
