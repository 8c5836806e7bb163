#pragma once

#include <QString>

#include <map>

class QSqlDatabase;

namespace ktr {

// Where the results go: the path of a SQLite file, or a PostgreSQL connection given as a URI
// ("postgresql://host/db", "postgresql:///db?host=/run/folder"), a libpq key=value string
// ("host=db1 dbname=results") or a service name ("service=line3" from the libpq service file).
// A password is refused: it belongs in libpq's password file or service file, never in our
// settings, arguments or logs.
class ResultsTarget {
public:
    enum class Engine { SQLite, PostgreSQL };

    // Reads a target text. Throws KtrError with a message that says what is wrong.
    static ResultsTarget parse(const QString& text);
    // The SQLite file in the data folder that is used when nothing else is set.
    static QString defaultPath();

    Engine engine() const { return engine_; }
    // The text as given (it holds no password), for messages and the outbox.
    const QString& text() const { return text_; }
    // The SQLite file's path.
    const QString& path() const { return path_; }
    // The libpq parameters of a PostgreSQL target.
    const std::map<QString, QString>& parameters() const { return parameters_; }

    // Adds a connection of the right driver under `connectionName` and sets it up; the caller
    // opens it. Throws KtrError when the driver is not installed.
    QSqlDatabase addConnection(const QString& connectionName) const;

private:
    Engine engine_ = Engine::SQLite;
    QString text_;
    QString path_;
    std::map<QString, QString> parameters_;
};

} // namespace ktr
