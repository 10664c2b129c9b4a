#pragma once

#include "result.h"

#include <QStringList>

namespace database {

class Engine;

// The "Queue" database: tables in their contract column order, the view VPellow, the
// indexes of the hot queries, and a version with migrations.
constexpr int kSchemaVersion = 3;

// Brings the schema of an open database up to kSchemaVersion; a newer database than
// this program knows is refused rather than guessed at.
Result applySchema(Engine &engine);
int schemaVersion(Engine &engine);

// The spelling a table or column name has in the schema, for a lower-case name a
// server engine returns; the name itself when the schema has no such word.
QString schemaSpelling(const QString &lower);
// The columns of a table or view of the schema, as declared and in their order.
QStringList declaredColumns(const QString &relation);

// What the statements need of a PostgreSQL database beyond its tables: citext, the
// casts that let integers meet text as they do in the embedded engine, and the T-SQL
// functions the bridge names (hq_datediff …). Every statement may be run again.
QStringList postgresSupport();

} // namespace database
