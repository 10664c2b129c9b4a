#pragma once

// The benchmarks' start-up of queue-server lives with the tests' (tests/common).
#include "serverstart.h"
