#include "platform/shell/memory_monitor.h"

#include <atomic>
#include <cstdlib>

namespace pemrow::shell {
namespace {

constexpr const char* variable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
std::atomic<bool> set_here{false};  // only a value the program set itself is withdrawn

}  // namespace

void ask_web_engine_for_no_memory_poll() {
  if (std::getenv(variable)) return;
  set_here = setenv(variable, "1", 0) == 0;
}

void withdraw_memory_poll_request() {
  if (set_here.exchange(false)) unsetenv(variable);
}

}  // namespace pemrow::shell
