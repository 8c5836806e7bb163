/*
 * Converts IoSettings to and from a fixed-size little-endian record and reads or writes that
 * record in a file. encode builds one kRecordSize record of four 32-bit fields, a length byte and
 * the device name; decode and load use only the last whole record, so a trailing partial record is
 * ignored. save hands the record to replaceFile, so a failed write leaves the earlier file as it
 * was. A file that does not exist leaves the settings untouched.
 */
#include "link/IoSettings.h"

#include "link/DeviceText.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "link/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace ktr::IoSettingsFile {

namespace {

// Field offsets within one record.
constexpr qsizetype kSerialPortAt = 0;
// Four 4-byte integers at 0, 4, 8 and 12, the name's length byte at 16, its bytes from 17.
constexpr qsizetype kReservedAt = 4;
constexpr qsizetype kIoTypeAt = 8;
constexpr qsizetype kGpibAddressAt = 12;
constexpr qsizetype kNameLengthAt = 16;
constexpr qsizetype kNameAt = 17;

qint32 int32At(const char* record, qsizetype offset) {
    return qFromLittleEndian<qint32>(record + offset);
}

void putInt32(char* record, qsizetype offset, qint32 value) {
    qToLittleEndian<qint32>(value, record + offset);
}

QString describe(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QByteArray encode(const IoSettings& settings) {
    // Zero-filled, so the name field's bytes past the name's length are always zero.
    QByteArray record(kRecordSize, '\0');
    char* r = record.data();
    putInt32(r, kSerialPortAt, toInt32(settings.serialPort));
    putInt32(r, kReservedAt, settings.reserved);
    putInt32(r, kIoTypeAt, settings.ioType);
    putInt32(r, kGpibAddressAt, settings.gpibAddress);
    const QByteArray name = toDevice(settings.gpibDeviceName.left(kMaxNameLength));
    r[kNameLengthAt] = static_cast<char>(name.size());
    std::copy(name.cbegin(), name.cend(), r + kNameAt);
    return record;
}

bool decode(const QByteArray& bytes, IoSettings& settings) {
    // E.g. a file of 2 * kRecordSize + 5 bytes gives records = 2, so the record starting at
    // kRecordSize is read and the 5 extra bytes are ignored.
    const qsizetype records = bytes.size() / kRecordSize;
    if (records == 0)
        return false;
    const char* r = bytes.constData() + (records - 1) * kRecordSize;
    settings.serialPort = QString::number(int32At(r, kSerialPortAt));
    settings.reserved = int32At(r, kReservedAt);
    settings.ioType = int32At(r, kIoTypeAt);
    settings.gpibAddress = int32At(r, kGpibAddressAt);
    // A damaged length byte must not reach beyond the name field.
    const int length = qMin<int>(static_cast<unsigned char>(r[kNameLengthAt]), kMaxNameLength);
    settings.gpibDeviceName = fromDevice(QByteArray(r + kNameAt, length));
    return true;
}

void load(const QString& path, IoSettings& settings) {
    // No file is not an error: the settings keep the values they already have.
    if (!QFileInfo::exists(path))
        return;
    // Read-only, so that a write-protected file still loads.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KtrError(QStringLiteral("Cannot read file '") + describe(path) +
                       QStringLiteral("': ") + file.errorString());
    // Only the last whole record counts: read just that one, whatever the file's size.
    const qint64 records = file.size() / kRecordSize;
    QByteArray bytes;
    if (records > 0) {
        if (!file.seek((records - 1) * kRecordSize))
            throw KtrError(QStringLiteral("Cannot read file '") + describe(path) +
                           QStringLiteral("': ") + file.errorString());
        bytes = file.read(kRecordSize);
    }
    // Catches a failed read, which read() itself does not throw for.
    if (file.error() != QFileDevice::NoError)
        throw KtrError(QStringLiteral("Cannot read file '") + describe(path) +
                       QStringLiteral("': ") + file.errorString());
    // The return value is not needed here: for a file shorter than one record bytes is empty,
    // decode returns false and changes nothing.
    decode(bytes, settings);
}

void save(const QString& path, const IoSettings& settings) {
    const QByteArray record = encode(settings); // a bad port number leaves the file alone
    replaceFile(path, record);
}

QString defaultPath() {
    // Resolved against the working directory at the time of the call.
    return QDir::current().absoluteFilePath(QLatin1StringView(kFileName));
}

} // namespace ktr::IoSettingsFile
