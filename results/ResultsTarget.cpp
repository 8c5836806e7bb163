#include "results/ResultsTarget.h"

#include "link/KtrError.h"

#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <QRegularExpression>
#include <QUrl>

namespace ktr {

namespace {

// Seconds libpq waits for a server that does not answer, unless the target says otherwise.
constexpr int kConnectTimeoutSeconds = 5;

// "name=" at the start: libpq parameters. A path with "=" in its first part is written "./…".
const QRegularExpression kKeyValueStart(QStringLiteral("^[A-Za-z_]+\\s*="));

// The single place that throws; [[noreturn]] lets callers go on as if the bad input could not
// reach the next line.
[[noreturn]] void bad(const QString& message) {
    throw KtrError(message);
}

// Only these two schemes count as an address; other text is a key=value string or a file path.
bool isUri(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://"));
}

// A key=value text: blanks around "=" allowed; a value in single quotes may hold blanks, and a
// backslash takes the next character as it is.
std::map<QString, QString> parseKeyValues(const QString& text) {
    std::map<QString, QString> result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    // One name=value pair per pass; `i` only moves forward, so the loop ends once the text is used
    // up.
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        // The name ends at a blank or "=", so "host = db1" and "host=db1" both give the name
        // "host".
        while (i < n && !text[i].isSpace() && text[i] != QLatin1Char('='))
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipBlanks();
        // A name with no "=" after it, including one at the very end of the text, throws.
        if (i >= n || text[i] != QLatin1Char('='))
            bad(QStringLiteral("'%1' in the results database setting wants '=' and a value")
                    .arg(key));
        ++i;
        skipBlanks();
        QString value;
        if (i < n && text[i] == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                // Inside quotes a backslash keeps the next character, so 'it\'s' gives it's. A
                // backslash as the last character is kept, and the missing closing quote then
                // throws.
                if (text[i] == QLatin1Char('\\') && i + 1 < n) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == QLatin1Char('\'')) {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed)
                bad(QStringLiteral("the value of '%1' in the results database setting lacks "
                                   "its closing quote")
                        .arg(key));
        } else {
            while (i < n && !text[i].isSpace()) {
                if (text[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += text[i++];
            }
        }
        // Checked after the value is read, so text such as "host=a =b" throws here.
        if (key.isEmpty())
            bad(QStringLiteral("a value without a name in the results database setting"));
        // A name given twice keeps its last value.
        result[key] = value;
    }
    return result;
}

// postgresql://[user@][host][:port][/dbname][?key=value&...]
std::map<QString, QString> parseUri(const QString& text) {
    // StrictMode makes malformed text invalid instead of having it corrected.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        bad(QStringLiteral("the results database '%1' is not a valid address: %2")
                .arg(text, url.errorString()));
    std::map<QString, QString> result;
    // The password is read only so that parse() can refuse it.
    if (!url.password().isEmpty())
        result[QStringLiteral("password")] = url.password();
    if (!url.userName().isEmpty())
        result[QStringLiteral("user")] = url.userName();
    if (!url.host().isEmpty())
        result[QStringLiteral("host")] = url.host();
    // port() is -1 when the address names none.
    if (url.port() != -1)
        result[QStringLiteral("port")] = QString::number(url.port());
    const QString db = url.path(QUrl::FullyDecoded).mid(1);
    if (!db.isEmpty())
        result[QStringLiteral("dbname")] = db;
    // Split on "&" before decoding, so an encoded "%26" stays inside its value. Empty items, as in
    // "a=1&&b=2", are skipped.
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // An item with no "=", or with nothing before it as in "=x", throws.
        if (eq <= 0)
            bad(QStringLiteral("'%1' in the results database address wants '=' and a value")
                    .arg(item));
        const QString key = QUrl::fromPercentEncoding(item.left(eq).toUtf8());
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        // Query items come last, so "?host=/run/folder" replaces a host given before the path.
        result[key] = value;
    }
    return result;
}

// A value as libpq's key=value syntax wants it.
QString quoted(const QString& value) {
    // "it's" becomes 'it\'s'; the quotes keep blanks inside one value.
    QString out = QStringLiteral("'");
    for (const QChar c : value) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}

} // namespace

QString ResultsTarget::defaultPath() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. With home /home/op this gives
    // /home/op/.local/share/ktrcon/results.sqlite.
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/ktrcon/results.sqlite");
}

ResultsTarget ResultsTarget::parse(const QString& given) {
    ResultsTarget t;
    // The trimmed text is what text() returns later.
    t.text_ = given.trimmed();
    if (t.text_.isEmpty())
        bad(QStringLiteral("no results database given"));
    if (isUri(t.text_)) {
        t.engine_ = Engine::PostgreSQL;
        t.parameters_ = parseUri(t.text_);
    } else if (kKeyValueStart.match(t.text_).hasMatch()) {
        t.engine_ = Engine::PostgreSQL;
        t.parameters_ = parseKeyValues(t.text_);
    } else {
        // A relative path is resolved against the current folder now: "../r.sqlite" in
        // /home/op/work gives /home/op/r.sqlite. A file path has no parameters, so it returns
        // before the password check.
        t.path_ = QDir::cleanPath(QDir::current().absoluteFilePath(t.text_));
        return t;
    }
    // Applies to both PostgreSQL forms.
    if (t.parameters_.count(QStringLiteral("password")))
        bad(QStringLiteral("the results database setting holds a password: put it into the "
                           "PostgreSQL password file (~/.pgpass) or a service file instead"));
    return t;
}

QSqlDatabase ResultsTarget::addConnection(const QString& connectionName) const {
    const QString driver =
        engine_ == Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    // Checked before addDatabase, so no connection is registered without its driver.
    if (!QSqlDatabase::isDriverAvailable(driver))
        bad(QStringLiteral("The Qt SQL driver %1 is not installed (Debian: %2)")
                .arg(driver, engine_ == Engine::SQLite ? QStringLiteral("libqt6sql6-sqlite")
                                                       : QStringLiteral("libqt6sql6-psql")));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
    if (engine_ == Engine::SQLite) {
        db.setDatabaseName(path_);
        // A locked SQLite file is waited on for up to 5000 ms before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        return db;
    }
    // The driver quotes these four itself; everything else goes on as libpq options. Its option
    // text turns ";" into a blank, so those values are quoted and must not hold ";".
    QStringList options;
    bool timeout = false;
    for (const auto& [key, value] : parameters_) {
        if (key == QLatin1String("host"))
            db.setHostName(value);
        else if (key == QLatin1String("dbname"))
            db.setDatabaseName(value);
        else if (key == QLatin1String("user"))
            db.setUserName(value);
        else if (key == QLatin1String("port"))
            db.setPort(value.toInt());
        else
            options << key + QLatin1Char('=') + quoted(value);
        // A connect_timeout from the setting is kept as it is, and the default below is not added
        // a second time.
        timeout = timeout || key == QLatin1String("connect_timeout");
    }
    if (!timeout)
        options << QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    db.setConnectOptions(options.join(QLatin1Char(' ')));
    return db;
}

} // namespace ktr
