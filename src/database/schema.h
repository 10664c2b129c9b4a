#pragma once

#include "result.h"

namespace database {

class Engine;

// The "Queue" database: tables in their contract column order, the view VPellow, the
// indexes of the hot queries, and a version with migrations.
constexpr int kSchemaVersion = 1;

// Brings the schema of an open database up to kSchemaVersion; a newer database than
// this program knows is refused rather than guessed at.
Result applySchema(Engine &engine);
int schemaVersion(Engine &engine);

} // namespace database
