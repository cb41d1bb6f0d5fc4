#pragma once
// Showing that a task ends without waiting for anything: no timer, no retry, no reply.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <optional>

#include "core/runtime/task.h"

namespace pemrow::testing {

// The task's result when it ends within one pass over the handlers that are ready at once, on a
// loop of the calling thread; nothing when it is left waiting. A clock is never read, so a loaded
// machine cannot make a task that waits for nothing look as if it waited.
template <class T>
std::optional<T> without_waiting(Task<T> task) {
  boost::asio::io_context loop;
  auto result = boost::asio::co_spawn(loop, std::move(task), boost::asio::use_future);
  loop.poll();
  if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace pemrow::testing
