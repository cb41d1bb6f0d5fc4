/*
 * Launches a coroutine with a cancellation signal bound to it and hands back a function that posts
 * the stop to the executor.
 */
#include "app-windows/files/transfer_task.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <memory>

#include "core/runtime/runtime.h"

namespace pemrow::files {

AbortTask spawn_abortable(Task<void> task) {
  Executor executor = runtime::executor();
  // Held by the completion handler and the returned function alike, so the signal outlives
  // whichever goes first.
  auto signal = std::make_shared<boost::asio::cancellation_signal>();
  boost::asio::co_spawn(executor, std::move(task),
                        boost::asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
  return [executor, signal] {
    boost::asio::post(executor, [signal] { signal->emit(boost::asio::cancellation_type::terminal); });
  };
}

}  // namespace pemrow::files
