#include "tests/child_wait/child_wait.h"

#include <poll.h>

namespace pemrow::testing {

bool wait_until_ready(const platform::ChildProcess& child, const std::function<bool()>& ready) {
  for (;;) {
    if (ready()) return true;
    // The exit handle is the pause between checks too. A last check after the exit, so that a
    // child that became ready and then exited is never taken for one that died before it was ready.
    pollfd exit{.fd = child.exit_handle(), .events = POLLIN, .revents = 0};
    if (::poll(&exit, 1, 20) == 1) return ready();
  }
}

}  // namespace pemrow::testing
