#include "core/runtime/runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pemrow::runtime {
namespace {

TEST(Runtime, RunsTasksSleepsAndOffloadsBlockingWork) {
  auto task = []() -> Task<int> {
    co_await sleep_for(std::chrono::milliseconds(5));
    int on_pool = co_await offload([] { return 41; });
    co_return on_pool + 1;
  };
  EXPECT_EQ(block_on(task()), 42);
}

// Work that owns its inputs is freed once: a second free aborts the test (and the address
// sanitizer build names it).
TEST(Runtime, OffloadedWorkThatOwnsItsInputs) {
  auto task = []() -> Task<size_t> {
    std::string owned(1000, 'x');
    std::vector<std::string> more(3, std::string(100, 'y'));
    auto count = [owned, more] { return owned.size() + more.size(); };
    size_t total = 0;
    for (int i = 0; i < 3; ++i) total += co_await offload(count);
    co_return total;
  };
  EXPECT_EQ(block_on(task()), 3009u);
}

TEST(Runtime, SpawnedTasksRunWithoutBeingAwaited) {
  std::atomic<bool> ran = false;
  std::promise<void> done;
  spawn([](std::atomic<bool>& ran, std::promise<void>& done) -> Task<void> {
    ran = true;
    done.set_value();
    co_return;
  }(ran, done));
  done.get_future().wait();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pemrow::runtime
