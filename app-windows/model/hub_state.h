#pragma once
// Everything the hub holds behind its lock: machine state, container list and its settings,
// selection and inspect document, live statistics and usage rings, and the flags other areas set.

#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app-windows/model/container_model.h"
#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/sample_ring.h"

namespace pemrow {

using ContainerMap = std::map<std::string, ContainerModel>;  // by id, byte order
using LiveStats = std::map<std::string, ContainerStats>;

struct SidebarCounts {
  std::optional<uint64_t> images, volumes, networks;
};

struct ListSettings {
  std::string search;
  ContainerFilter filter = ContainerFilter::all;
  ContainerSort sort = ContainerSort::name;
  std::set<std::string> collapsed;
  std::optional<std::string> selection;
};

struct HubState {
  std::optional<ContainerMap> containers;  // absent while no list is held
  SidebarCounts sidebar;
  StatsHistory selected_history;
  std::optional<MachineSample> machine_sample;
  MachineRings machine_rings;
  VmState vm;
  ListSettings list;
  std::optional<nlohmann::json> inspect;  // the engine's inspect reply for the selection
  LiveStats live_stats;
  bool panel_expanded = false;
  bool update_ready = false;
};

}  // namespace pemrow
