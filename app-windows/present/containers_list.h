#pragma once
// The main window's container list: filter, search, Compose groups and flat rows, sorts, and every
// text the page shows, already translated.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app-windows/model/hub_state.h"
#include "app-windows/model/views/containers_view.h"

namespace pemrow {

using SysTime = std::chrono::system_clock::time_point;

ContainerListVM present_containers_list(const ContainerMap& containers, const LiveStats& stats,
                                        const ListSettings& settings, SysTime now);

class RowCache;
// The same list with each row as its compact text, kept in `rows` between calls; rows of containers
// it no longer shows are dropped from `rows`.
ContainerListOf<json::Written> present_containers_list(const ContainerMap& containers, const LiveStats& stats,
                                                       const ListSettings& settings, SysTime now, RowCache& rows);

ContainerRowVM present_container_row(const ContainerModel& model, const ContainerStats* stats, SysTime now, bool selected);
std::vector<std::string> container_actions(ContainerState state);
// Whole seconds from `time` to `now`, as the rows' time texts count them.
int64_t seconds_since(const UtcTime& time, SysTime now);
// Whether `a` goes before `b` under the sort.
bool compare_containers(ContainerSort sort, const LiveStats& stats, const ContainerModel& a, const ContainerModel& b);
// Whether the (non-empty, trimmed, lower-cased) query matches the container.
bool search_matches(const ContainerModel& model, std::string_view query);
// The state's name and dot, shared by the rows and the inspector.
std::string state_text(ContainerState state);
StateRole state_role(ContainerState state);

}  // namespace pemrow
