#pragma once
// Waiting for a service a test started: until it says it is ready or it dies. No wall-clock limit
// of its own: a loaded machine may take minutes to start an engine, and the test's own time limit
// already bounds a start that never comes.

#include <functional>

#include "platform/child_process.h"

namespace pemrow::testing {

// True once `ready` holds; false as soon as the child has exited without it.
bool wait_until_ready(const platform::ChildProcess& child, const std::function<bool()>& ready);

}  // namespace pemrow::testing
