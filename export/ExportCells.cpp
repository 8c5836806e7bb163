#include "export/ExportCells.h"

#include "export/ProfileTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <array>
#include <charconv>
#include <system_error>

namespace ktr {

namespace {

constexpr std::array<const char*, 5> kHeaderLabels{"Test-Report:", "Reporter:", "Unit:",
                                                   "Serial #:", "Date:"};

// The sequence export's fixed places.
constexpr int kMarkerRow = 15;
constexpr int kMarkerColumn = 15; // O
constexpr int kLabelRow = 21;
constexpr int kLabelColumn = 3; // C
constexpr int kProfileRow = 27;
constexpr int kProfileColumn = 3; // C
constexpr int kProfileColumnsWritten = 8;

// The digits a double holds exactly: a number written with more stays a text.
constexpr int kMaxDigits = 15;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Whether `text` (already trimmed) is a plain decimal number that a cell shows as written: an
// optional sign, digits with an optional decimal point, an optional exponent; no leading zero
// before another digit, at most kMaxDigits digits.
bool isPlainNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const qsizetype intDigits = i - intStart;
    qsizetype fracDigits = 0;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        fracDigits = i - fracStart;
    }
    if (intDigits + fracDigits == 0)
        return false;
    if (intDigits > 1 && text[intStart] == u'0')
        return false; // "0505000121": a number would drop the zero
    qsizetype significant = intDigits + fracDigits;
    for (qsizetype k = intStart; k < intStart + intDigits && text[k] == u'0'; ++k)
        --significant;
    if (significant > kMaxDigits)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype expStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == expStart)
            return false;
    }
    return i == n;
}

void addColumn(CellBlocks& blocks, qint64 row, qint64 column, std::vector<CellValue> cells) {
    blocks.push_back({row, column, 1, std::move(cells), false});
}

} // namespace

CellValue CellValue::typed(const QString& text) {
    QStringView trimmed = QStringView(text).trimmed();
    if (!trimmed.isEmpty() && isPlainNumber(trimmed)) {
        // Only ASCII digits, sign, point and exponent are left: read them as such ("." decimal
        // point, whatever the locale), without the cost of a general conversion per cell.
        if (trimmed.front() == u'+')
            trimmed = trimmed.mid(1);
        std::array<char, 64> ascii{};
        if (trimmed.size() <= qsizetype(ascii.size())) {
            for (qsizetype i = 0; i < trimmed.size(); ++i)
                ascii[std::size_t(i)] = char(trimmed[i].unicode());
            double value = 0;
            const char* end = ascii.data() + trimmed.size();
            const auto [at, error] = std::from_chars(ascii.data(), end, value);
            if (error == std::errc() && at == end)
                return {Kind::Number, value, {}};
        }
    }
    return plain(text);
}

CellValue CellValue::plain(const QString& text) {
    if (text.isEmpty())
        return {};
    return {Kind::Text, 0, text};
}

namespace ExportCells {

qint64 cellCount(const CellBlocks& blocks) {
    qint64 count = 0;
    for (const CellBlock& b : blocks)
        count += qint64(b.cells.size());
    return count;
}

QString cellName(qint64 row, qint64 column) {
    QString letters;
    for (qint64 c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + int((c - 1) % 26)));
    return letters + QString::number(row);
}

CellBlocks sequence(const ProfileTable& profile) {
    CellBlocks blocks;
    blocks.push_back({kMarkerRow, kMarkerColumn, 2,
                      {CellValue::plain(QStringLiteral("Test")),
                       CellValue::plain(QStringLiteral("Test1"))},
                      false});
    std::vector<CellValue> labels;
    for (const char* label : kHeaderLabels)
        labels.push_back(CellValue::plain(QString::fromLatin1(label)));
    addColumn(blocks, kLabelRow, kLabelColumn, std::move(labels));

    CellBlock table{kProfileRow, kProfileColumn, kProfileColumnsWritten, {}, true};
    table.cells.reserve(std::size_t(profile.rowCount()) * kProfileColumnsWritten);
    for (int k = 0; k < profile.rowCount(); ++k)
        for (int c = 0; c < kProfileColumnsWritten; ++c)
            table.cells.push_back(CellValue::typed(profile.cell(k, c)));
    blocks.push_back(std::move(table));
    return blocks;
}

CellBlocks testReport(qint32 startRow, qint32 startColumn, const ReportHeader& header,
                      const QString& startDate, const ReportTable& report) {
    const qint64 r = startRow;
    const qint64 c = startColumn;
    CellBlocks blocks;
    std::vector<CellValue> labels;
    for (const char* label : kHeaderLabels)
        labels.push_back(CellValue::plain(QString::fromLatin1(label)));
    addColumn(blocks, r, c, std::move(labels));
    // The cell beside "Test-Report:" is left as it is.
    addColumn(blocks, r + 1, c + 1,
              {CellValue::plain(header.reporter), CellValue::plain(header.unit),
               CellValue::plain(header.serialNumber), CellValue::plain(startDate)});

    CellBlock table{r + 6, c, ReportTable::kColumns, {}, true};
    table.cells.reserve(std::size_t(report.rowCount()) * ReportTable::kColumns);
    for (int e = 0; e < report.rowCount(); ++e) { // the titles, then the report rows
        const QStringList row = report.row(e);
        for (int k = 0; k < ReportTable::kColumns; ++k)
            table.cells.push_back(CellValue::typed(row.value(k)));
    }
    blocks.push_back(std::move(table));
    return blocks;
}

} // namespace ExportCells

} // namespace ktr
