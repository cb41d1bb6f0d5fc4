#pragma once
// The inspector of the selected container: header with its buttons, the eleven overview cards and
// the statistics tab with its four charts.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/container_model.h"
#include "app-windows/model/sample_ring.h"
#include "app-windows/model/views/inspector_view.h"
#include "app-windows/present/containers_list.h"

namespace pemrow {

InspectorHeaderVM present_inspector_header(const ContainerModel& model);
std::vector<InspectorCardVM> present_inspector_cards(const ContainerModel& model, const nlohmann::json* inspect,
                                                     const ContainerStats* stats, uint64_t samples, SysTime now);
StatsVM present_inspector_stats(const ContainerModel& model, const StatsHistory& history);
std::vector<std::string> present_mount_rows(const std::vector<Mount>& mounts, const std::optional<std::string>& working_folder);

// The copyable command that re-applies a Compose service; each label value is quoted for a POSIX
// shell unless it is made only of characters that need no quoting.
std::string compose_up_command(std::string_view project, std::string_view service);

}  // namespace pemrow
