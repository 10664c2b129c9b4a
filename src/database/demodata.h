#pragma once

#include "result.h"

#include <QStringList>

namespace database {

class Engine;

// The demo store "示范营业厅" (LocateID 000001): businesses A, B and C, three windows with
// their business lists, two clerks, the defaults a new store gets, and opening hours
// that cover the whole day.
inline constexpr const char *kDemoStore = "000001";
Result createDemoStore(Engine &engine);

// The six voice rows every store starts with: each call once in the female Mandarin and
// once in the female Cantonese voice, calling mode code 1 in force.
QStringList defaultVoiceStatements(const QString &store);
// The defaults every new store gets, in order: the voice rows, the issuing hours and the
// call flags of windows 1 to 20.
QStringList storeDefaultStatements(const QString &store);
Result writeStoreDefaults(Engine &engine, const QString &store);

} // namespace database
