#include "core/runtime/runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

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
