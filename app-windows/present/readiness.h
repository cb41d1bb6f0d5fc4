#pragma once
// Whether the container engine can run and, when it cannot, what stands in its way: the readiness
// problem of a machine state (with what model/wsl_presence.h holds of the WSL programs), its view
// for the containers page and the engine banner.

#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/views/banner_view.h"
#include "app-windows/model/views/list_area_view.h"
#include "app-windows/model/wsl_presence.h"

namespace pemrow {

enum class ReadinessProblem { wsl_missing, wsl_outdated, components_missing, pemrow_damaged, session_failed, failed };

const char* readiness_problem_text(ReadinessProblem problem);

std::optional<ReadinessProblem> readiness_problem(const VmState& vm, WslPresence presence);
ListAreaVM readiness_view(ReadinessProblem problem, const VmState& vm);
std::vector<BannerVM> engine_banners(const VmState& vm, WslPresence presence);

}  // namespace pemrow
