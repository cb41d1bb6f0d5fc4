#pragma once
// Whether the container engine can run and, when it cannot, what stands in its way: the readiness
// problem of a machine state, its view for the containers page, the engine banner, and the
// process-wide record of whether the two WSL programs are installed.

#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/view_models.h"

namespace pemrow {

enum class ReadinessProblem { wsl_missing, wsl_outdated, components_missing, pemrow_damaged, session_failed, failed };

struct WslPresence {
  bool wsl = false;   // `wsl` found
  bool wslc = false;  // `wslc` found
};

const char* readiness_problem_text(ReadinessProblem problem);

// Looks for the two programs now and stores the pair in the presence record.
WslPresence probe_wsl_presence();
// The stored pair; probes once while nothing is stored yet.
WslPresence wsl_presence();

std::optional<ReadinessProblem> readiness_problem(const VmState& vm, WslPresence presence);
ListAreaVM readiness_view(ReadinessProblem problem, const VmState& vm);
std::vector<BannerVM> engine_banners(const VmState& vm, WslPresence presence);

}  // namespace pemrow
