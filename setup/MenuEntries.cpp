/*
 * Builds the bytes of the three files that put the program into the applications menu: the desktop
 * entry, the directory entry that names the menu folder, and a merged menu that places the entry
 * id into that folder. The program path is escaped twice in turn. execArgument() quotes it as one
 * Exec argument, and escapeValue() then escapes that result as a key value. A backslash added by
 * the first step is therefore doubled by the second.
 */
#include "setup/MenuEntries.h"

namespace ktrsetup::menu {

namespace {

// A value of a desktop entry key: backslash, line breaks and tabs escaped.
QString escapeValue(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

QString execArgument(const QString& path) {
    // Inside double quotes the characters " ` $ \ need a backslash; a literal % is doubled.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // The % is kept and then written once more, so a path containing 50% reaches the Exec line
        // as 50%%.
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QByteArray desktopEntry(const QString& program, const QString& workingFolder,
                        const QString& iconFile) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n"
                                  "Name=KTR-Control\n"
                                  "Comment=Control program for KTR power sources\n");
    // Example: for /opt/a$b, execArgument gives "/opt/a\$b" and escapeValue doubles that
    // backslash, so the line reads Exec="/opt/a\\$b".
    text += QStringLiteral("Exec=") + escapeValue(execArgument(program)) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + escapeValue(workingFolder) + QLatin1Char('\n');
    // With no icon file, the Icon key is left out instead of being written empty.
    if (!iconFile.isEmpty())
        text += QStringLiteral("Icon=") + escapeValue(iconFile) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "Categories=") +
            QLatin1String(kCategory) + QStringLiteral(";\n");
    return text.toUtf8();
}

QByteArray directoryEntry() {
    return QByteArray("[Desktop Entry]\n"
                      "Type=Directory\n"
                      "Version=1.0\n"
                      "Name=") +
           kMenuName + "\n";
}

// Menu readers know a merged menu file by its root <Menu> element; it needs no document type line.
QByteArray mergedMenu() {
    return QByteArray("<Menu>\n"
                      "  <Name>Applications</Name>\n"
                      "  <Menu>\n"
                      "    <Name>") +
           kMenuName + "</Name>\n    <Directory>" + kDirectoryFileName +
           "</Directory>\n    <Include>\n      <Filename>" + kEntryId +
           "</Filename>\n    </Include>\n  </Menu>\n</Menu>\n";
}

} // namespace ktrsetup::menu
