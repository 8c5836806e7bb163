#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ktr {

// The link choice, stored in "KTRCON.cfg".
struct IoSettings {
    enum : qint32 { Serial = 0, GpibDeviceName = 1, GpibAddress = 2 };

    QString serialPort = QStringLiteral("2"); // decimal text: "2" is COM2
    qint32 reserved = 0;                      // no meaning; written back unchanged
    qint32 ioType = Serial;
    qint32 gpibAddress = 0;
    QString gpibDeviceName = QStringLiteral("Device 1");
};

// "KTRCON.cfg": fixed 40-byte little-endian records; the last whole record wins.
namespace IoSettingsFile {
constexpr qsizetype kRecordSize = 40;
constexpr int kMaxNameLength = 20;
inline const char* const kFileName = "KTRCON.cfg";

// The record for these settings (the name cut to 20 characters). Throws KtrError when
// serialPort is not a 32-bit decimal integer.
QByteArray encode(const IoSettings& settings);
// Copies the last whole record of `bytes` into `settings`; returns false (and leaves `settings`
// alone) when `bytes` holds no whole record. A length byte above 20 reads 20 characters.
bool decode(const QByteArray& bytes, IoSettings& settings);

// A missing file leaves `settings` alone, and so does a file shorter than one record. A file
// that exists but cannot be read throws KtrError. The file is opened for reading only, so a
// write-protected file still loads.
void load(const QString& path, IoSettings& settings);
// Replaces the file atomically; throws KtrError when it cannot be written.
void save(const QString& path, const IoSettings& settings);
// "KTRCON.cfg" in the current working directory.
QString defaultPath();
} // namespace IoSettingsFile

} // namespace ktr
