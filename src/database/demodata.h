#pragma once

#include "result.h"

namespace database {

class Engine;

// The demo store "示范营业厅" (LocateID 000001): businesses A, B and C, three windows with
// their business lists, two clerks, the defaults a new store gets, and opening hours
// that cover the whole day.
inline constexpr const char *kDemoStore = "000001";
Result createDemoStore(Engine &engine);

// The defaults every new store gets: voices, calling mode, issuing hours and the call
// flags of windows 1 to 20.
Result writeStoreDefaults(Engine &engine, const QString &store);

} // namespace database
