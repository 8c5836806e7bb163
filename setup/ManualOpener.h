#pragma once

#include "setup/SetupMessages.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace ktrsetup {

// Opens a manual from the "doc" folder beside the setup program with the desktop's viewer.
// A missing manual or a desktop without a viewer gets a message that says so.
class ManualOpener {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // opener defaults to the desktop's document opener.
    ManualOpener(QString sourceFolder, SetupMessages& messages, UrlOpener opener = {});

    // Returns whether the viewer was started.
    bool open(const QString& fileName);

    QString manualPath(const QString& fileName) const;

private:
    QString sourceFolder_;
    SetupMessages& messages_;
    UrlOpener opener_;
};

inline constexpr const char* kGuideManual = "KTRGUI.PDF";
inline constexpr const char* kCommandManual = "KTRMAN.PDF";

} // namespace ktrsetup
