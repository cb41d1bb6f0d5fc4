/*
 * Sets one WebKit variable unless it already has a value, and withholds only its own setting from
 * child programs.
 */
#include "platform/shell/memory_monitor.h"

#include <cstdlib>

#include "platform/child_environment.h"

namespace pemrow::shell {

void ask_web_engine_for_no_memory_poll() {
  constexpr const char* variable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
  if (std::getenv(variable)) return;
  if (setenv(variable, "1", 0) == 0) platform::keep_from_children(variable);
}

}  // namespace pemrow::shell
