/*
 * Builds the parts of the tray panel: a row from one container and its statistics, and project
 * groups with their live members in title order. Missing figures become a dash rather than 0, and
 * a project without live members yields no group. Groups hold borrowed container pointers, so the
 * containers must outlive them.
 */
#include "app-windows/present/panel_rows.h"

#include <algorithm>

#include "app-windows/model/sample_ring.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/size_text.h"

namespace pemrow {

PanelRowVM present_panel_running_row(const ContainerModel& model, const ContainerStats* stats) {
  PanelRowVM row;
  row.id = model.id;
  row.title = container_title(model);
  row.paused = model.state == ContainerState::paused;
  if (!model.ports.empty()) {
    row.chip = port_chip(model.ports.front());
    // The first port is the chip and the rest are counted, so three ports give 2. The check for
    // empty keeps this subtraction from wrapping.
    row.more = model.ports.size() - 1;
  }
  row.cpu = stats && stats->cpu ? i18n::translate_with_args("units.cpuPercent", {*stats->cpu}) : "\u2014%";
  row.mem = stats ? size_text(stats->memory) : "\u2014";
  row.net = "\u2014";
  // Both rates are needed. The arrow shows the larger direction, down on a tie, while the figure
  // is the sum: 2048 in and 1024 out give a down arrow and the rate for 3072.
  if (stats && stats->net_rx_rate && stats->net_tx_rate) {
    double rx = *stats->net_rx_rate, tx = *stats->net_tx_rate;
    row.net = std::string(rx >= tx ? "\u2193" : "\u2191") + " " + i18n::format_rate(rx + tx);
    row.net_tooltip = i18n::translate_with_args("present.rowPresenter.inOut", {i18n::format_rate(rx), i18n::format_rate(tx)});
  }
  return row;
}

void sort_by_title(std::vector<const ContainerModel*>& members) {
  std::stable_sort(members.begin(), members.end(), [](const ContainerModel* a, const ContainerModel* b) {
    const std::string& ta = container_title(*a);
    const std::string& tb = container_title(*b);
    if (ta != tb) return ta < tb;
    return a->name < b->name;
  });
}

std::vector<RunningGroup> build_container_group(const std::vector<RunningGroupEntry>& entries) {
  std::vector<RunningGroup> groups;
  for (const RunningGroupEntry& e : entries) {
    if (e.running.empty()) continue;
    RunningGroup g{std::to_string(e.running.size()) + "/" + std::to_string(e.total), e.project, e.running};
    // Sorts the group's own copy of the pointers; the entry keeps its order.
    sort_by_title(g.members);
    groups.push_back(std::move(g));
  }
  return groups;
}

QuickActionVM quick_action(std::string title, QuickSymbol symbol, std::string shortcut, std::string action, bool enabled) {
  return QuickActionVM{std::move(title), symbol, std::move(shortcut), std::move(action), enabled};
}

}  // namespace pemrow
