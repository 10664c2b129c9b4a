#pragma once

namespace database {

class RoutineRegistry;

// The stored procedures and functions of the "Queue" database that the programs call.
void registerQueueRoutines(RoutineRegistry &registry);

// The answer GetWindowFlag gives a terminal whose call request found nothing to call.
inline constexpr const char *kNoQueue = "No Queue";

} // namespace database
