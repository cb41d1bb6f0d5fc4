#pragma once
// Waiting in a test for something another thread or process brings about.

#include <chrono>
#include <functional>
#include <future>

namespace pemrow::testing {

// True as soon as `condition` holds. Its limit of four minutes only ends a hung run with a
// message before the test's own time limit: a loaded machine can take minutes where a quiet one
// takes milliseconds, so no test counts on being quick.
bool eventually(const std::function<bool()>& condition);

// True as soon as `future` holds its result, under the same limit.
template <class T>
bool eventually_ready(const std::future<T>& future) {
  return eventually([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

}  // namespace pemrow::testing
