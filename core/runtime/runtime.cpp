/*
 * Runs coroutines on several event loops of one thread each, dealing new tasks out in turn, with a
 * separate pool of four threads for blocking work. Stopping ends and joins all of these threads
 * first and destroys the suspended tasks last.
 */
#include "core/runtime/runtime.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdio>
#include <exception>

namespace pemrow::runtime {
namespace {

unsigned pick_threads(unsigned threads) {
  if (threads) return threads;
  // The core count may be reported as 0, which the lower bound turns into 2 threads; 6 cores give
  // 3, and 16 give 4.
  return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
}

void report(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runtime: a task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "runtime: a task failed\n");
  }
}

}  // namespace

Runtime::Runtime(unsigned threads) : blocking_(4) {
  for (unsigned i = 0, n = pick_threads(threads); i < n; ++i) loops_.push_back(std::make_unique<Loop>());
  for (auto& loop : loops_) loop->thread = std::thread([&io = loop->io] { io.run(); });
}

Runtime::~Runtime() { stop(); }

Executor Runtime::executor() {
  return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->io.get_executor();
}

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& loop : loops_) {
    loop->work.reset();
    // Giving up the work guard alone would let run() go on until its pending tasks ended; stop()
    // makes it return early.
    loop->io.stop();
  }
  for (auto& loop : loops_) loop->thread.join();
  blocking_.stop();
  blocking_.join();
  // Only now does no thread run a handler that this could destroy under it.
  for (auto& loop : loops_) loop->io.shutdown();
}

Runtime& shared() {
  // Destroyed at exit, which destroys the tasks still suspended and so ends what they own
  // (child processes are killed, connections closed).
  static Runtime runtime;
  return runtime;
}

void spawn(Task<void> task) { spawn_on(executor(), std::move(task)); }

void spawn_on(Executor executor, Task<void> task) {
  boost::asio::co_spawn(std::move(executor), std::move(task), report);
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace pemrow::runtime
