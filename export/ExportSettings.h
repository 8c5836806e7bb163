#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// Which workbook the spreadsheet exports open, and where on its sheet the test report goes.
// All three are texts: the row and column are decimal texts counted from 1.
struct ExportSettings {
    QString startRow;
    QString startColumn;
    QString workbookPath;
};

// "KTRCON.efg": fixed 264-byte little-endian records (row, column, length-prefixed path of at
// most 255 bytes); the program writes one, and the last whole record of a file wins.
namespace ExportSettingsFile {
constexpr qsizetype kRecordSize = 264;
constexpr int kMaxPathBytes = 255;
inline const char* const kFileName = "KTRCON.efg";

// The record for these settings. The path is stored in the file-name encoding and cut to its
// first 255 bytes at a character boundary. Throws KtrError "'<text>' is not a valid integer
// value" when the row or column is not a 32-bit whole number.
QByteArray encode(const ExportSettings& settings);
// Copies record `index` of `bytes` into `settings`: the row and column as decimal texts, the path.
void decodeRecord(const QByteArray& bytes, qsizetype index, ExportSettings& settings);

// A missing file changes nothing. Otherwise every whole record is read and the last one wins; a
// file whose size is not a whole number of records fails at its incomplete last record with
// KtrError, and `settings` keeps its previous values.
void load(const QString& path, ExportSettings& settings);
// Converts the row and column (a text that is not a whole number throws and writes nothing),
// then replaces the file with one record, making its folder first when it is missing; throws
// KtrError when it cannot be written. A symbolic link at the file's name is refused.
void save(const QString& path, const ExportSettings& settings);
// "KTRCON.efg" in the program folder (given with its trailing separator).
QString pathIn(const QString& programFolder);
} // namespace ExportSettingsFile

} // namespace ktr
