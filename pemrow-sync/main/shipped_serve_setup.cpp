/*
 * Supplies the steady clock and, as no limit, the largest size_t.
 */
#include <limits>

#include "pemrow-sync/main/serve_setup.h"

namespace pemrow::sync {

Result<ServeSetup> serve_setup() {
  return ServeSetup{steady_session_clock(), std::numeric_limits<std::size_t>::max()};
}

}  // namespace pemrow::sync
