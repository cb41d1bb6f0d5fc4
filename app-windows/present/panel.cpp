/*
 * Turns one snapshot of the hub state into the tray panel's view. present_panel lets
 * present_running group and count the containers, then asks present_list_area whether the engine
 * is usable. That answer chooses between counts and a status label in the header, shows or drops
 * the usage tiles and enables the stop action. The running rows are built either way, so a held
 * list still shows while the engine is not usable. Nothing is kept between calls.
 */
#include "app-windows/present/panel.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/list_area.h"
#include "app-windows/present/panel_rows.h"
#include "app-windows/present/size_text.h"

namespace pemrow {

namespace {

// Returns the groups, the count and the remainder, and hands back through projects how many
// projects have a live member. Without a container list it leaves projects untouched, so the
// caller must start it at 0.
PanelRunningVM present_running(const HubState& state, uint64_t& projects) {
  PanelRunningVM running;
  if (!state.containers) return running;
  // The map is ordered, so the groups come out by project name.
  std::map<std::string, RunningGroupEntry> by_project;
  std::vector<const ContainerModel*> other;
  std::set<std::string> running_projects;
  for (const auto& [id, m] : *state.containers) {
    bool live = is_live(m.state);
    if (m.project) {
      // The first container of a project creates its entry. Stopped members count towards the
      // total, so one live member of three reads 1/3. A project with no live member gets an entry
      // too, which build_container_group then drops.
      RunningGroupEntry& e = by_project[*m.project];
      e.project = *m.project;
      e.total += 1;
      if (live) {
        e.running.push_back(&m);
        running_projects.insert(*m.project);
      }
    } else if (live) {
      other.push_back(&m);
    }
    if (live) running.count += 1;
  }
  projects = running_projects.size();

  std::vector<RunningGroupEntry> entries;
  for (auto& [name, e] : by_project) entries.push_back(std::move(e));
  std::vector<RunningGroup> groups = build_container_group(entries);
  sort_by_title(other);

  // The budget is shared by all groups, not given to each. The maximum value lets the expanded
  // panel use the same comparison and subtraction.
  uint64_t budget = state.panel_expanded ? std::numeric_limits<uint64_t>::max() : 5;
  uint64_t listed = 0;
  auto add = [&](std::optional<std::string> project, std::string title, std::string count,
                 const std::vector<const ContainerModel*>& members) {
    PanelGroupVM g{std::move(project), std::move(title), std::move(count), {}};
    for (const ContainerModel* m : members) {
      if (g.rows.size() == budget) break;
      auto stats = state.live_stats.find(m->id);
      g.rows.push_back(present_panel_running_row(*m, stats == state.live_stats.end() ? nullptr : &stats->second));
    }
    budget -= g.rows.size();
    listed += g.rows.size();
    running.groups.push_back(std::move(g));
  };
  for (const RunningGroup& g : groups) {
    // Stopping at 0 avoids a group heading without rows. With groups of 3, 2 and 1 the budget runs
    // 5, 2, 0, so the third is not added.
    if (budget == 0) break;
    add(g.project, g.project, g.count, g.members);
  }
  if (!other.empty() && budget > 0) add(std::nullopt, i18n::translate("present.panelPresenter.other"), "", other);
  // Covers live containers cut from a group and those whose group was not added: 6 live and 5
  // listed leave 1.
  running.more = running.count - listed;
  return running;
}

}  // namespace

PanelVM present_panel(const HubState& state, std::vector<BannerVM> banners) {
  PanelVM panel;
  uint64_t projects = 0;
  panel.running = present_running(state, projects);

  const VmState& vm = state.vm;
  // The flag tells whether a list is held. Without one, a live machine that is not ready reads as
  // connecting.
  std::optional<ListAreaVM> area = present_list_area(vm, state.containers.has_value());
  bool usable = !area;

  PanelHeaderVM& h = panel.header;
  h.title = i18n::translate("present.panelPresenter.pemrow");
  switch (vm.state) {
    case Phase::running:
      h.dot = usable ? StateRole::running : StateRole::partial;
      h.pulsing = !usable;
      break;
    case Phase::starting:
    case Phase::stopping:
      h.dot = StateRole::partial;
      h.pulsing = true;
      break;
    case Phase::failed: h.dot = StateRole::unhealthy; break;
    case Phase::stopped:
    case Phase::unknown: h.dot = StateRole::stopped; break;
  }
  if (usable) {
    h.running = i18n::translate_with_args("present.panelPresenter.running", {std::to_string(panel.running.count)});
    h.projects = i18n::count_text(projects, "project");
  } else {
    h.label = area->title;
    h.start = std::find(area->actions.begin(), area->actions.end(), "vm.start") != area->actions.end();
  }

  panel.banner = std::move(banners);

  if (usable) {
    const std::optional<MachineSample>& s = state.machine_sample;
    // Without a sample, CPU and network show a dash, while memory falls back to 0 bytes.
    std::optional<double> cpu = s ? s->cpu : std::nullopt;
    std::optional<double> net = s ? s->network : std::nullopt;
    panel.tiles = std::vector<TileVM>{
        {i18n::translate("common.cpu"), cpu ? i18n::translate_with_args("units.systemPercent", {*cpu}) : "\u2014", TileSeries::cpu,
         std::nullopt, state.machine_rings.cpu.view()},
        {i18n::translate("present.panelPresenter.mem"), size_text(s ? s->memory : 0), TileSeries::memory, std::nullopt,
         state.machine_rings.memory.view()},
        {i18n::translate("present.panelPresenter.net"), i18n::format_rate(net), TileSeries::network,
         i18n::translate("present.panelPresenter.containerNetworkTraffic"), state.machine_rings.network.view()},
    };
  }

  if (state.update_ready) {
    panel.quick_actions.push_back(
        QuickActionVM{i18n::translate("app.updates.installUpdate"), QuickSymbol::update, std::nullopt, "app.install-update", true});
  }
  panel.quick_actions.push_back(
      quick_action(i18n::translate("present.panelPresenter.openPemrow"), QuickSymbol::open, "Ctrl O", "open", true));
  panel.quick_actions.push_back(quick_action(i18n::translate("present.panelPresenter.stopAllContainers"), QuickSymbol::stop,
                                             "Ctrl Shift S", "stopAllContainers", usable));
  panel.quick_actions.push_back(
      quick_action(i18n::translate("common.settingsPrompt"), QuickSymbol::settings, "Ctrl ,", "settings", true));
  panel.quit = quick_action(i18n::translate("present.panelPresenter.quitPemrow"), QuickSymbol::quit, "Ctrl Q", "quit", true);
  return panel;
}

}  // namespace pemrow
