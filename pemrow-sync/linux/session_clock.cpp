#include "pemrow-sync/linux/session_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/unique_fd.h"

namespace pemrow::sync {

SessionClock steady_session_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

Result<SessionClock> stepped_session_clock(const std::string& pipe_path) {
  struct Stepped {
    UniqueFd steps;
    MonoTime now;
  };
  // Opened without waiting for a writer; reads then never block.
  UniqueFd steps(open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!steps) return fail(with_context("open " + pipe_path, os_error(errno)));
  auto stepped = std::make_shared<Stepped>(Stepped{std::move(steps), MonoTime{}});
  return [stepped] {
    // Writes of 8 bytes to a pipe are whole, so a read of a multiple of 8 takes whole steps.
    std::int64_t step[64];
    while (true) {
      ssize_t n = read(stepped->steps.get(), step, sizeof step);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof step[0]); ++i) stepped->now += std::chrono::nanoseconds(step[i]);
    }
    return stepped->now;
  };
}

}  // namespace pemrow::sync
