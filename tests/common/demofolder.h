#pragma once

#include "database/demodata.h"
#include "database/engine.h"

#include <QDir>
#include <memory>

// A data folder holding the demo "Queue" database, for the benchmarks; the returned
// connection lets the caller add what the case needs.
inline std::unique_ptr<database::Engine> makeDemoFolder(const QString &folder)
{
    QDir().mkpath(folder);
    database::OpenOptions o;
    o.create = true;
    QString error;
    auto db = database::openDatabase(database::parseLocation(folder, QStringLiteral("Queue")), &error, o);
    if (!db)
        qFatal("%s", qPrintable(error));
    database::createDemoStore(*db);
    return db;
}
