#pragma once
// The program's one task runtime: an event loop served by a few threads, on which every loop,
// request and asynchronous command runs as a coroutine, and a pool of threads for blocking work
// (file dialogs, archives, registry reads) so that no runtime thread is ever held by it.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/runtime/task.h"

namespace pemrow::runtime {

class Runtime {
 public:
  // `threads` 0 picks between 2 and 4 from the machine's cores.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // An executor for a new task. Each thread runs an event loop of its own and new tasks are dealt
  // to them in turn; a task and everything it awaits stay on its loop, so a reply wakes the thread
  // that waits for it rather than being handed from thread to thread.
  Executor executor();
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  // Stops the loops and joins their threads; tasks still suspended are destroyed.
  void stop();

 private:
  // An event loop whose pending work can be destroyed apart from its services: a task suspended on
  // one loop may own a socket or timer of another, so every loop's tasks must be gone before any
  // loop's services are.
  struct Context : boost::asio::io_context {
    using io_context::io_context;
    using execution_context::shutdown;
  };
  struct Loop {
    Context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<unsigned> next_ = 0;
  boost::asio::thread_pool blocking_;
  bool stopped_ = false;
};

// The runtime the whole program shares, started on first use and stopped at exit.
Runtime& shared();
inline Executor executor() { return shared().executor(); }

// Starts a task that nobody awaits. An exception escaping it is written to the standard error
// stream (tasks report failures as values; an exception is a defect).
void spawn(Task<void> task);
void spawn_on(Executor executor, Task<void> task);

// Runs a task on the shared runtime and waits for its result; for threads outside the runtime
// (the main thread, tests, command-line tools), never from a runtime thread.
template <class T>
T block_on(Task<T> task) {
  return boost::asio::co_spawn(executor(), std::move(task), boost::asio::use_future).get();
}

// Runs blocking work on the pool and resumes the awaiting task with its result.
//
// g++ 12 destroys a temporary twice when it has a destructor and is made inside a co_await
// expression. So the work is either a named closure (copied here into a named job) or a temporary
// that owns nothing, such as one capturing by reference; the assertion refuses the rest.
template <class F>
auto offload(F&& work) -> Task<std::invoke_result_t<std::decay_t<F>&>> {
  using Work = std::decay_t<F>;
  static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<Work>,
                "name a closure that owns what it captures before offloading it");
  using R = std::invoke_result_t<Work&>;
  auto job = [work = Work(work)]() mutable -> Task<R> { co_return work(); };
  co_return co_await boost::asio::co_spawn(shared().blocking_pool().get_executor(), std::move(job),
                                           boost::asio::use_awaitable);
}

// Sleeps on the runtime's timer, holding no thread.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace pemrow::runtime
