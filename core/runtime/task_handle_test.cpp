#include "core/runtime/task_handle.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>

#include "core/runtime/runtime.h"
#include "tests/test_env/eventually.h"

namespace pemrow::runtime {
namespace {

using namespace std::chrono_literals;

// Waits an hour unless aborted; reports through the promises how far it came and that its frame
// is gone.
Task<void> long_wait(std::promise<void>& started, std::promise<bool>& ended) {
  struct Gone {
    std::promise<bool>& ended;
    bool reached_end = false;
    ~Gone() { ended.set_value(reached_end); }
  } gone{ended};
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
  started.set_value();
  co_await timer.async_wait(boost::asio::use_awaitable);
  gone.reached_end = true;
}

TEST(TaskHandle, AbortEndsTheTaskAtItsAwaitFromAnotherThread) {
  std::promise<void> started;
  std::promise<bool> ended;
  auto started_future = started.get_future();
  auto ended_future = ended.get_future();
  TaskHandle handle = spawn_abortable(long_wait(started, ended));
  started_future.wait();
  EXPECT_FALSE(handle.finished());
  handle.abort();
  handle.abort();  // a second abort is harmless
  EXPECT_FALSE(ended_future.get()) << "the code after the aborted await ran";
  // The handle learns of the end once the task's frame has unwound.
  EXPECT_TRUE(testing::eventually([&] { return handle.finished(); }));
}

TEST(TaskHandle, AbortBeforeTheTaskFirstWaitsStillEndsIt) {
  std::promise<void> started;
  std::promise<bool> ended;
  auto ended_future = ended.get_future();
  // Started on a loop that is busy until the abort has been given.
  auto executor = runtime::executor();
  std::promise<void> release;
  boost::asio::post(executor, [released = release.get_future().share()] { released.wait(); });
  TaskHandle handle = spawn_abortable_on(executor, long_wait(started, ended));
  handle.abort();
  release.set_value();
  EXPECT_FALSE(ended_future.get());
}

TEST(TaskHandle, DroppingTheHandleLetsTheTaskRunToItsEnd) {
  std::promise<int> result;
  auto result_future = result.get_future();
  {
    TaskHandle handle = spawn_abortable([](std::promise<int>& result) -> Task<void> {
      co_await sleep_for(10ms);
      result.set_value(7);
    }(result));
  }
  EXPECT_EQ(result_future.get(), 7);
  EXPECT_TRUE(TaskHandle().finished());
  TaskHandle().abort();  // no task: nothing
}

}  // namespace
}  // namespace pemrow::runtime
