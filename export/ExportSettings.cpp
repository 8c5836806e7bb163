#include "export/ExportSettings.h"

#include "link/FileReplace.h"
#include "link/ProgramFolder.h"
#include "link/KtrError.h"
#include "link/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace ktr::ExportSettingsFile {

namespace {

constexpr qsizetype kRowAt = 0;
constexpr qsizetype kColumnAt = 4;
constexpr qsizetype kPathLengthAt = 8;
constexpr qsizetype kPathAt = 9;

QString describe(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void readFailed(const QString& path, const QString& reason) {
    throw KtrError(QStringLiteral("Cannot read file '") + describe(path) + QStringLiteral("': ") +
                   reason);
}

// The path in the file-name encoding, cut to whole characters within kMaxPathBytes bytes.
QByteArray pathBytes(const QString& path) {
    QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() <= kMaxPathBytes)
        return bytes;
    QString cut = path.left(kMaxPathBytes);
    while (!cut.isEmpty() && QFile::encodeName(cut).size() > kMaxPathBytes)
        cut.chop(cut.size() >= 2 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
    return QFile::encodeName(cut);
}

} // namespace

QByteArray encode(const ExportSettings& settings) {
    const qint32 row = toInt32(settings.startRow);
    const qint32 column = toInt32(settings.startColumn);
    QByteArray record(kRecordSize, '\0');
    char* r = record.data();
    qToLittleEndian<qint32>(row, r + kRowAt);
    qToLittleEndian<qint32>(column, r + kColumnAt);
    const QByteArray path = pathBytes(settings.workbookPath);
    r[kPathLengthAt] = static_cast<char>(path.size());
    std::copy(path.cbegin(), path.cend(), r + kPathAt);
    return record;
}

void decodeRecord(const QByteArray& bytes, qsizetype index, ExportSettings& settings) {
    const char* r = bytes.constData() + index * kRecordSize;
    settings.startRow = QString::number(qFromLittleEndian<qint32>(r + kRowAt));
    settings.startColumn = QString::number(qFromLittleEndian<qint32>(r + kColumnAt));
    const int length = static_cast<unsigned char>(r[kPathLengthAt]);
    settings.workbookPath = QFile::decodeName(QByteArray(r + kPathAt, length));
}

void load(const QString& path, ExportSettings& settings) {
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        readFailed(path, file.errorString());
    // The last whole record wins, so only that one is read; a file that ends inside a record
    // fails there, as reading it record by record would.
    const qint64 size = file.size();
    if (size % kRecordSize != 0)
        readFailed(path, QStringLiteral("its last record is incomplete (%1 bytes are not a whole "
                                        "number of %2-byte records)")
                             .arg(size)
                             .arg(kRecordSize));
    if (size == 0)
        return;
    if (!file.seek(size - kRecordSize))
        readFailed(path, file.errorString());
    const QByteArray record = file.read(kRecordSize);
    if (record.size() != kRecordSize || file.error() != QFileDevice::NoError)
        readFailed(path, file.errorString());
    decodeRecord(record, 0, settings);
}

void save(const QString& path, const ExportSettings& settings) {
    const QByteArray record = encode(settings); // a bad row or column leaves the file alone
    // The file lives in the program folder, which a fresh installation has not made yet.
    ProgramFolder::ensureExists(QFileInfo(path).absolutePath());
    replaceFile(path, record);
}

QString pathIn(const QString& programFolder) {
    return QDir::fromNativeSeparators(programFolder) + QLatin1StringView(kFileName);
}

} // namespace ktr::ExportSettingsFile
