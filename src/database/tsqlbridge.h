#pragma once

#include "sqltoken.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

namespace database {

// What the target engine lacks of T-SQL, and how the rewrite spells it there.
struct Dialect {
    QString nullFunction = QStringLiteral("ifnull");
    // Literals become bound parameters in data statements, so that the same statement
    // text recurs with other values and its prepared form can be reused.
    bool parameterize = true;
    // "?" for SQLite; "$%1" (numbered) for PostgreSQL.
    QString placeholder = QStringLiteral("?");
};

struct RoutineCall {
    QString name;                      // without any dbo. prefix
    QVector<QVariant> args;            // positional, in call order
    QHash<QString, QVariant> named;    // @name = value, keyed by lower-case name without @
    bool scalar = false;               // select fn(args): one value, one row
};

struct CatalogCommand {
    enum Kind { CreateDatabase, RestoreDatabase };
    Kind kind = CreateDatabase;
    QString database;
    QString fileName;                          // CREATE DATABASE … FileName=
    QString disk;                              // RESTORE … FROM disk=
    QVector<QPair<QString, QString>> moves;    // RESTORE … Move 'logical' to 'file'
    bool replace = false;
};

struct Translation {
    enum Kind { Sql, Call, Catalog, Error };
    Kind kind = Error;
    QString error;
    QString sql;                 // native text (Sql, and the fallback of a scalar Call)
    QVector<QVariant> binds;     // values for the placeholders of sql
    bool dataStatement = false;  // SELECT/INSERT/UPDATE/DELETE
    RoutineCall call;
    CatalogCommand catalog;
};

// Turns one T-SQL statement into what the engine runs. Refuses a text that holds a
// second statement.
Translation translate(const QString &tsql, const Dialect &dialect = Dialect());

} // namespace database
