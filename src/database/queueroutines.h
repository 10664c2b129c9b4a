#pragma once

namespace database {

class RoutineRegistry;

// The stored procedures and functions of the "Queue" database that the programs call.
void registerQueueRoutines(RoutineRegistry &registry);

} // namespace database
