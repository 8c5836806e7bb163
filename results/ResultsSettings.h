#pragma once

#include <QString>

namespace ktr {

// The setting "Results database": where the windowed program records its runs. Kept in
// "results.ini" in the program's configuration folder ($XDG_CONFIG_HOME/ktrcon/); it never
// holds a password (see ResultsTarget).
struct ResultsSettings {
    QString database; // a SQLite path or a PostgreSQL connection; empty: the default file
    bool enabled = true;

    // The target to record into.
    QString target() const;
    // Checks the setting as the operator typed it (blanks at the ends dropped, an empty text
    // for the default file): throws KtrError with what is wrong, a password above all (it
    // belongs in libpq's password file or service file).
    static ResultsSettings checked(const QString& database, bool enabled);

    static QString path();
    static ResultsSettings load();
    // Throws KtrError when the file cannot be written.
    void save() const;
};

} // namespace ktr
