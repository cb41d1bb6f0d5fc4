#include <cstdlib>
#include <limits>

#include "pemrow-sync/main/serve_setup.h"

namespace pemrow::sync {

// Only in pemrow-sync-test: PEMROW_SYNC_TEST_CLOCK names the pipe of a stepped clock,
// PEMROW_SYNC_TEST_WATCH_LIMIT a lower limit of watches.
Result<ServeSetup> serve_setup() {
  ServeSetup setup{steady_session_clock(), std::numeric_limits<std::size_t>::max()};
  if (const char* steps = std::getenv("PEMROW_SYNC_TEST_CLOCK")) {
    auto stepped = stepped_session_clock(steps);
    if (!stepped) return fail(stepped.error());
    setup.clock = std::move(*stepped);
  }
  if (const char* limit = std::getenv("PEMROW_SYNC_TEST_WATCH_LIMIT")) setup.watch_limit = std::strtoull(limit, nullptr, 10);
  return setup;
}

}  // namespace pemrow::sync
