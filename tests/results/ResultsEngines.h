#pragma once

#include "support/PgServer.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

// Fresh results databases on both engines for one test program: SQLite files in a temporary
// folder, and databases on one throw-away PostgreSQL server started at the first need.
class ResultsEngines {
public:
    // Adds the "engine" column and a row per engine to the current test's data.
    static void addRows() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // A new empty database of `engine` as a results target text, or an empty text after
    // QSKIP-worthy trouble (see skipReason()).
    QString freshTarget(const QString& engine) {
        if (engine == QLatin1String("sqlite"))
            return dir_.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sqlite"));
        if (!pg_)
            pg_ = std::make_unique<PgServer>();
        if (!pg_->available())
            return QString();
        return pg_->createDatabase();
    }
    QString skipReason() const {
        return pg_ && !pg_->available() ? pg_->whyNot()
                                        : QStringLiteral("no database could be made");
    }
    PgServer* server() { return pg_.get(); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<PgServer> pg_;
};

// The current test's engine and a fresh database of it; skips when PostgreSQL is not there.
#define FRESH_TARGET(engines, target)                                                         \
    QFETCH(QString, engine);                                                                   \
    const QString target = (engines).freshTarget(engine);                                      \
    if (target.isEmpty())                                                                      \
        QSKIP(qPrintable((engines).skipReason()));
