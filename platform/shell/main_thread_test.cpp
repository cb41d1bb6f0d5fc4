#include "platform/shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell/await_main.h"

namespace pemrow::shell {
namespace {

// Runs the default GLib context on this thread (the test's main thread) until `done`.
void run_main_until(const std::atomic<bool>& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThread, PostsFromManyThreadsRunOnceEachInPostingOrder) {
  adopt_main_thread();
  constexpr int threads = 4, per_thread = 2000;
  std::mutex order;
  int next = 0;
  std::vector<int> seen;
  std::atomic<bool> done = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        // The number is taken and posted under one lock: numbers are then in posting order.
        std::lock_guard guard(order);
        int n = next++;
        post_to_main([&, n] {
          EXPECT_TRUE(on_main_thread());
          seen.push_back(n);
          if (seen.size() == threads * per_thread) done = true;
        });
      }
    });
  }
  run_main_until(done);
  for (auto& poster : posters) poster.join();
  ASSERT_EQ(seen.size(), std::size_t{threads * per_thread});
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int>(i));
}

TEST(MainThread, ATaskAwaitsAnAnswerFromTheMainThreadWithoutBlockingTheRuntime) {
  adopt_main_thread();
  boost::asio::io_context runtime;
  auto work = boost::asio::make_work_guard(runtime);
  std::thread worker([&] { runtime.run(); });
  std::atomic<bool> done = false;
  std::atomic<int> answer = 0;
  std::atomic<bool> resumed_off_main = false;
  std::atomic<bool> runtime_free = false;
  // The main thread answers later, from another source, as a dialog's response would.
  auto ask = [&](std::function<void(int)> reply) {
    EXPECT_TRUE(on_main_thread());
    post_to_main([reply, &runtime, &runtime_free] {
      // While the question is open the runtime still runs other work.
      std::atomic<bool> ran = false;
      boost::asio::post(runtime, [&ran] { ran = true; });
      while (!ran) std::this_thread::yield();
      runtime_free = true;
      reply(42);
      reply(7);  // a second answer is dropped
    });
  };
  boost::asio::co_spawn(
      runtime,
      [&]() -> boost::asio::awaitable<void> {
        answer = co_await await_main<int>(ask, boost::asio::use_awaitable);
        resumed_off_main = !on_main_thread();
        done = true;
        post_to_main([] {});  // wakes the main loop to see `done`
      },
      boost::asio::detached);
  run_main_until(done);
  work.reset();
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(resumed_off_main);
  EXPECT_TRUE(runtime_free);
}

}  // namespace
}  // namespace pemrow::shell
