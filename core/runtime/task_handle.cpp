#include "core/runtime/task_handle.h"

#include <atomic>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/runtime.h"

namespace pemrow::runtime {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// The abort is a permit in a channel the task races against: the channel may be sent to from any
// thread, and the race cancels the losing side on the task's own executor, where its operations
// live.
struct TaskHandle::State {
  explicit State(Executor executor) : abort(std::move(executor), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> abort;
  std::atomic<bool> finished = false;
};

void TaskHandle::abort() const {
  if (state_) state_->abort.try_send(boost::system::error_code{});
}

bool TaskHandle::finished() const { return !state_ || state_->finished.load(); }

namespace {

Task<void> wait_for_abort(std::shared_ptr<TaskHandle::State> state) {
  co_await state->abort.async_receive(asio::use_awaitable);
}

Task<void> run(std::shared_ptr<TaskHandle::State> state, Task<void> task) {
  struct MarkFinished {
    TaskHandle::State& state;
    ~MarkFinished() { state.finished = true; }
  } mark{*state};
  // The losing side's end (an aborted task's exception included) is dropped by the race.
  co_await (std::move(task) || wait_for_abort(state));
}

}  // namespace

TaskHandle spawn_abortable_on(Executor executor, Task<void> task) {
  auto state = std::make_shared<TaskHandle::State>(executor);
  spawn_on(std::move(executor), run(state, std::move(task)));
  return TaskHandle(std::move(state));
}

TaskHandle spawn_abortable(Task<void> task) { return spawn_abortable_on(executor(), std::move(task)); }

}  // namespace pemrow::runtime
