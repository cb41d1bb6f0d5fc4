#pragma once
// The tray panel's compact row of one running container, the per-project group step and the
// quick-action constructor.

#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/container_model.h"
#include "app-windows/model/views/panel_view.h"

namespace pemrow {

PanelRowVM present_panel_running_row(const ContainerModel& model, const ContainerStats* stats);

struct RunningGroupEntry {
  std::string project;
  uint64_t total = 0;                         // all containers of the project
  std::vector<const ContainerModel*> running;  // running or paused members
};

struct RunningGroup {
  std::string count;  // "r/t"
  std::string project;
  std::vector<const ContainerModel*> members;  // sorted by title, then name
};

std::vector<RunningGroup> build_container_group(const std::vector<RunningGroupEntry>& entries);
// Stable sort by title (service, else name), ties by name, both as bytes.
void sort_by_title(std::vector<const ContainerModel*>& members);

QuickActionVM quick_action(std::string title, QuickSymbol symbol, std::string shortcut, std::string action, bool enabled);

}  // namespace pemrow
