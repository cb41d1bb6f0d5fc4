#pragma once
// Keeps the container list current: while the engine is usable, follows the engine's container
// events and fetches the whole list when the stream opens, after every event and on every
// refresh signal, then re-fetches the selected container's inspect document.

#include <memory>

#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow {

class Hub;

Task<void> stream_container_events(std::shared_ptr<Hub> hub);
Task<Status> refresh_containers(Hub& hub);
Task<void> refresh_inspector(std::shared_ptr<Hub> hub);

// The events request, filtered to containers.
inline constexpr const char* container_events_target = "/events?filters=%7B%22type%22%3A%5B%22container%22%5D%7D";

}  // namespace pemrow
