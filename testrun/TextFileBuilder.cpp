#include "testrun/TextFileBuilder.h"

#include <QDir>

namespace ktr {

void TextFileBuilder::line(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    // A character beyond one byte comes out as "?": only a "?" in the bytes needs a closer look.
    if (!lossy_ && bytes.contains('?')) {
        for (const QChar c : text) {
            if (c.unicode() > 0xff) {
                lossy_ = true;
                break;
            }
        }
    }
    bytes_ += bytes;
    bytes_ += "\r\n";
}

QString TextFileBuilder::lossyMessage(const QString& path) {
    return QStringLiteral("'") + QDir::toNativeSeparators(path) +
           QStringLiteral("' was written, but some characters cannot be stored in it and were "
                          "written as \"?\". The table still holds them as typed.");
}

} // namespace ktr
