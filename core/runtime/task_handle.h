#pragma once
// A task started with a handle that can abort it from any thread. Dropping the handle detaches
// the task (it runs on); only `abort` stops it.

#include <memory>

#include "core/runtime/task.h"

namespace pemrow::runtime {

class TaskHandle {
 public:
  struct State;
  TaskHandle() = default;  // no task
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Ends the task at its current or next suspension point: the operation it awaits is cancelled
  // (a socket read completes with ECANCELED) and once the task has returned or thrown, it is gone.
  // Safe from any thread and more than once; nothing when the task has already ended.
  void abort() const;
  // Whether the task has ended (returned, thrown or been aborted).
  bool finished() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// Starts `task` on the shared runtime, as `spawn` does, and hands back its handle.
TaskHandle spawn_abortable(Task<void> task);
TaskHandle spawn_abortable_on(Executor executor, Task<void> task);

}  // namespace pemrow::runtime
