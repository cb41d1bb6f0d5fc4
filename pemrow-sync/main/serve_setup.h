#pragma once
// What a serving agent runs with beside its folder: the clock it keeps its times by and the most
// folders it watches. The shipped program takes the steady clock and no limit of its own
// (shipped_serve_setup.cpp); its test build (pemrow-sync-test, never shipped) may take a clock
// stepped through a pipe and a lower limit from the environment (test_serve_setup.cpp), so that a
// test moves time itself and reaches the limit with a few folders. Each program links exactly one.

#include <cstddef>

#include "core/error/error.h"
#include "pemrow-sync/linux/session_clock.h"

namespace pemrow::sync {

struct ServeSetup {
  SessionClock clock;
  std::size_t watch_limit;
};

Result<ServeSetup> serve_setup();

}  // namespace pemrow::sync
