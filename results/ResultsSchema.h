#pragma once

#include <QSqlDatabase>
#include <QString>

namespace ktr {

// The tables of the results database and the steps that bring an older database up to date.
// The version lives in the table schema_version; opening a database runs the steps it lacks,
// each in one transaction with its new version number, and refuses a database whose version is
// newer than this program knows (it is then left exactly as it is).
class ResultsSchema {
public:
    static constexpr int kCurrentVersion = 3;

    // 0 for a database without our tables.
    static int version(QSqlDatabase& db);
    // Brings `db` to `toVersion` (tests stop early to make an older database). Throws KtrError;
    // `where` names the database in messages.
    static void migrate(QSqlDatabase& db, const QString& where, int toVersion = kCurrentVersion);
};

} // namespace ktr
