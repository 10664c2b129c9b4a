#pragma once

#include "database/demodata.h"
#include "database/engine.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A fresh database in a temporary folder, with the demo store and a clock the test
// moves by hand.
struct DbFixture {
    QTemporaryDir dir;
    QDateTime clock = QDateTime(QDate(2026, 3, 10), QTime(9, 35, 12));
    std::unique_ptr<database::Engine> db;

    explicit DbFixture(bool demo = true)
    {
        database::OpenOptions o;
        o.create = true;
        o.clock = [this] { return clock; };
        QString error;
        db = database::openDatabase(database::parseLocation(dir.filePath(QStringLiteral("q.db"))), &error, o);
        if (!db)
            qFatal("cannot open test database: %s", qPrintable(error));
        if (demo) {
            const database::Result r = database::createDemoStore(*db);
            if (!r.ok())
                qFatal("cannot create demo store: %s", qPrintable(r.error));
        }
    }

    database::Result exec(const QString &sql)
    {
        database::Result r = db->execute(sql);
        if (!r.ok())
            qWarning("%s\n  in: %s", qPrintable(r.error), qPrintable(sql));
        return r;
    }
    QString scalar(const QString &sql) { return exec(sql).scalarText(); }
};
