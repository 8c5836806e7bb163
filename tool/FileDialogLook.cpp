#include "tool/FileDialogLook.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace ktr {

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot())
        return QFileIconProvider::icon(Drive);
    if (info.isDir())
        return QFileIconProvider::icon(Folder);
    return QFileIconProvider::icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir())
        return QStringLiteral("Folder");
    const QMimeType mime =
        QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    if (mime.isDefault())
        return info.suffix().isEmpty() ? QStringLiteral("File")
                                       : info.suffix().toUpper() + QStringLiteral(" File");
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void prepareFileDialog(QFileDialog& dialog) {
    static NameOnlyIconProvider provider; // outlives every dialog
    dialog.setIconProvider(&provider);
}

} // namespace ktr
