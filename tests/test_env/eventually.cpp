/*
 * Polls a condition on the calling thread every 10 milliseconds, with one last check after four
 * minutes.
 */
#include "tests/test_env/eventually.h"

#include <chrono>
#include <thread>

namespace pemrow::testing {

bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace pemrow::testing
