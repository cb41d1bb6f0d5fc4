#pragma once
// What the containers page shows in place of the list while the engine cannot serve containers.

#include <optional>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/views/list_area_view.h"

namespace pemrow {

// `list_or_not_ready` picks the "connecting" view against the phase views while the supervisor is
// live: the hub passes (not api_ready or a list is held) for the listArea part, and (a list is held)
// for the panel.
std::optional<ListAreaVM> present_list_area(const VmState& vm, bool list_or_not_ready);

}  // namespace pemrow
