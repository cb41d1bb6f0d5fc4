#pragma once
// A transfer's task, started so that the Cancel action can stop it at its next wait. The stop is
// delivered on the task's own event loop, the only thread that may touch its cancellation state.

#include "app-windows/files/transfers.h"
#include "core/runtime/task.h"

namespace pemrow::files {

// Starts `task` on the shared runtime; the returned function stops it (any thread, any number of
// times, also after the task ended). A task stopped at a wait ends there; its failure is dropped.
AbortTask spawn_abortable(Task<void> task);

}  // namespace pemrow::files
