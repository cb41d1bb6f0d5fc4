#pragma once
// Keeps the resource lists current: follows the engine's events and fetches again the lists an
// event touches, merging the events of one burst into one refresh.

#include <memory>

#include "app-windows/resources/resource_events.h"
#include "core/runtime/task.h"

namespace pemrow::resources {

class ResourcesPage;

// The events of the four object types the pages list.
inline constexpr const char* resource_events_target =
    "/events?filters=%7B%22type%22%3A%5B%22container%22%2C%22image%22%2C%22volume%22%2C%22network%22%5D%7D";

// Events that arrive within this long of the first one of a burst join its refresh.
inline constexpr std::chrono::milliseconds merge_window{50};
// How long after a failed opening of the event stream it is opened again.
inline constexpr std::chrono::milliseconds open_retry{500};

// Fetches the touched lists concurrently and stores what came (a failure keeps the old list).
Task<void> refresh_resources(std::shared_ptr<ResourcesPage> page, TouchedLists touched);

// The loop, for the life of the process: waits for the engine, opens the event stream (after a
// failed opening, again 500 ms later; after its end, at once), refreshes everything on every
// opening and on every `refresh_request`, and then what each burst of events touched. It waits
// through the hub's `pause`.
Task<void> watch_resource_events(std::shared_ptr<ResourcesPage> page);

}  // namespace pemrow::resources
