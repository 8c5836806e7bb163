#pragma once

#include <QFileIconProvider>

class QFileDialog;

namespace ktr {

// Icons and type names of a file dialog's entries taken from the names alone. The toolkit's own
// provider reads the start of every file whose name does not tell its type, and a read of some
// files never returns (/proc/kmsg in /proc, a device node): browsing such a folder would freeze
// the program for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon; // the icons by kind stay as they are
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// Every file dialog of the program goes through this before it is shown: the name-only look
// above, shared by all dialogs.
void prepareFileDialog(QFileDialog& dialog);

} // namespace ktr
