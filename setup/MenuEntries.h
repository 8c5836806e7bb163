#pragma once

#include <QByteArray>
#include <QString>

namespace ktrsetup {

// The desktop entry that starts the control program, and the "Zelbor Electronic" menu folder
// that holds it in the applications menu (a directory entry and a merged menu file).
namespace menu {

inline constexpr const char* kEntryFileName = "KTR-Control.desktop";
// The entry lies in a subfolder of the applications folder; its desktop file id joins the two.
inline constexpr const char* kEntrySubfolder = "zelbor-electronic";
inline constexpr const char* kEntryId = "zelbor-electronic-KTR-Control.desktop";
inline constexpr const char* kDirectoryFileName = "zelbor-electronic.directory";
inline constexpr const char* kMenuFileName = "zelbor-electronic.menu";
inline constexpr const char* kMenuName = "Zelbor Electronic";
inline constexpr const char* kCategory = "X-Zelbor-Electronic";

// The entry starting `program` in `workingFolder` (so the program finds its settings there),
// with the icon file when there is one.
QByteArray desktopEntry(const QString& program, const QString& workingFolder,
                        const QString& iconFile);
QByteArray directoryEntry();
QByteArray mergedMenu();

// A program path as one argument of an Exec line, quoted and escaped.
QString execArgument(const QString& path);

} // namespace menu
} // namespace ktrsetup
