#pragma once
// Holds every pause of a loop (its `Hub::pause`) until the test lets it go, counting them and
// keeping the last length asked for: a loop's retries, merge windows and ticks are then counted
// and ended by the test without racing a timer. Loops outlive the test, so they share the gate.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "app-windows/hub/wake.h"
#include "core/runtime/task.h"

namespace pemrow::testing {

class PauseGate {
 public:
  using Pause = std::function<Task<void>(std::chrono::steady_clock::duration)>;
  static Pause pause_of(std::shared_ptr<PauseGate> gate) {
    return [gate](std::chrono::steady_clock::duration length) { return hold(gate, length); };
  }
  // Pauses begun so far, also those cut short by a race they lost.
  size_t held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::chrono::steady_clock::duration last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  // Ends every pause begun so far.
  void release() { released_.send(true); }

 private:
  static Task<void> hold(std::shared_ptr<PauseGate> gate, std::chrono::steady_clock::duration length) {
    uint64_t seen = 0;
    gate->released_.read(seen);
    {
      std::lock_guard lock(gate->mutex_);
      gate->held_ += 1;
      gate->last_ = length;
    }
    co_await gate->released_.changed(seen);
  }

  std::mutex mutex_;
  size_t held_ = 0;
  std::chrono::steady_clock::duration last_{};
  Watch<bool> released_{false};
};

}  // namespace pemrow::testing
