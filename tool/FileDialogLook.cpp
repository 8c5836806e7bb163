#include "tool/FileDialogLook.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QTreeView>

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
    // The toolkit's own dialog (a desktop's native one has none of this): its list of details
    // gives size, type and date the width of their texts, so a date is never cut, and the name
    // the rest of the width.
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details && details->model()) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < details->model()->columnCount(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

} // namespace ktr
