#pragma once

#include "database/demodata.h"
#include "database/engine.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The engine tests run on both engines: HQ_TEST_ENGINE=postgresql (with HQ_TEST_PG naming
// a server, as ./hallqueue test does) gives each fixture a fresh database on that server;
// otherwise a fresh file in a temporary folder.
inline bool testingPostgres() { return qEnvironmentVariable("HQ_TEST_ENGINE") == QLatin1String("postgresql"); }

inline database::Location freshTestLocation(const QTemporaryDir &dir)
{
    if (!testingPostgres())
        return database::parseLocation(dir.filePath(QStringLiteral("q.db")));
    const QString server = qEnvironmentVariable("HQ_TEST_PG");
    if (server.isEmpty())
        qFatal("HQ_TEST_ENGINE=postgresql needs HQ_TEST_PG (start a server with scripts/pg-cluster)");
    static int counter = 0;
    database::Location l = database::parseLocation(server);
    l.catalog = QStringLiteral("hqt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    return l;
}

// Removes a test database from the server once its connections are closed.
inline void dropTestDatabase(const database::Location &location)
{
    if (location.kind != database::Location::Postgres)
        return;
    database::Location master = location;
    master.catalog = QStringLiteral("master");
    QString error;
    auto m = database::openDatabase(master, &error);
    if (m)
        m->executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database::sqlQuoteName(location.catalog)));
}

// A fresh database with the demo store and a clock the test moves by hand.
// The column names of a result, in order.
inline QStringList columnNames(const database::Result &r)
{
    QStringList names;
    for (const database::Column &c : r.columns)
        names << c.name;
    return names;
}

struct DbFixture {
    QTemporaryDir dir;
    database::Location location = freshTestLocation(dir);
    QDateTime clock = QDateTime(QDate(2026, 3, 10), QTime(9, 35, 12));
    std::unique_ptr<database::Engine> db;

    explicit DbFixture(bool demo = true)
    {
        database::OpenOptions o;
        o.create = true;
        o.clock = [this] { return clock; };
        QString error;
        db = database::openDatabase(location, &error, o);
        if (!db)
            qFatal("cannot open test database: %s", qPrintable(error));
        if (demo) {
            const database::Result r = database::createDemoStore(*db);
            if (!r.ok())
                qFatal("cannot create demo store: %s", qPrintable(r.error));
        }
    }
    ~DbFixture()
    {
        db.reset();
        dropTestDatabase(location);
    }
    bool postgres() const { return location.kind == database::Location::Postgres; }

    database::Result exec(const QString &sql)
    {
        database::Result r = db->execute(sql);
        if (!r.ok())
            qWarning("%s\n  in: %s", qPrintable(r.error), qPrintable(sql));
        return r;
    }
    QString scalar(const QString &sql) { return exec(sql).scalarText(); }
};
