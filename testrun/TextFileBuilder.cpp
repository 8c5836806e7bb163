#include "testrun/TextFileBuilder.h"

#include <QDir>

namespace ktr {

void TextFileBuilder::line(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xff) {
            lossy_ = true;
            break;
        }
    }
    bytes_ += text.toLatin1();
    bytes_ += "\r\n";
}

QString TextFileBuilder::lossyMessage(const QString& path) {
    return QStringLiteral("'") + QDir::toNativeSeparators(path) +
           QStringLiteral("' was written, but some characters cannot be stored in it and were "
                          "written as \"?\". The table still holds them as typed.");
}

} // namespace ktr
