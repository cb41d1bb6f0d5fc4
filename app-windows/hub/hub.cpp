/*
 * Holds the state behind the window under one mutex and turns it into named JSON texts for the
 * view. Background loops and user actions change the state through the setters, which hand a
 * change to update; publish then renders seven parts and emits those whose text differs from the
 * last one sent. Getters return copies taken under the lock, so callers can keep them while the
 * state moves on. Two channels, for engine readiness and the instance, wake waiting coroutines
 * after the machine state has been stored.
 */
#include "app-windows/hub/hub.h"

#include <algorithm>
#include <boost/asio/strand.hpp>
#include <set>

#include "app-windows/hub/container_events.h"
#include "app-windows/hub/control_watch.h"
#include "app-windows/hub/stats_stream.h"
#include "app-windows/model/views/sidebar_view.h"
#include "app-windows/present/containers_list.h"
#include "app-windows/present/container_details.h"
#include "app-windows/present/list_area.h"
#include "app-windows/present/panel.h"
#include "app-windows/present/row_cache.h"
#include "app-windows/present/readiness.h"
#include "app-windows/present/share_banners.h"
#include "app-windows/present/sync_card.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"

namespace pemrow {

// refresh copies executor before executor_ moves from it. docker_pipe_ is built from the member
// data_root_, as the parameter is moved from by then, so the class must declare data_root_ first.
Hub::Hub(EmitEvent emit, std::filesystem::path data_root, Executor executor)
    : refresh(executor),
      emit_(std::move(emit)),
      data_root_(std::move(data_root)),
      docker_pipe_(pipes::pipe_path(data_root_, pipes::docker_pipe)),
      executor_(std::move(executor)) {}

void Hub::start(const std::shared_ptr<Hub>& hub) {
  spawn_loop(hub, watch_control_pipe(hub));
  spawn_loop(hub, stream_container_events(hub));
  spawn_loop(hub, stream_stats(hub));
}

// A strand for each loop keeps that loop's own steps from running at the same time, while
// different loops may run in parallel and meet at mutex_.
void Hub::spawn_loop(const std::shared_ptr<Hub>& hub, Task<void> loop) {
  runtime::spawn_on(boost::asio::make_strand(hub->executor_), std::move(loop));
}

// The callers here hold mutex_, because s is the live state_ and not a copy.
std::vector<std::pair<std::string, std::string>> Hub::build_parts(const HubState& s) {
  auto now = std::chrono::system_clock::now();
  std::vector<std::pair<std::string, std::string>> parts;
  parts.reserve(7);

  // The view records list their members in byte order of the names, so their compact text is the
  // text of their value tree; the machine state is a record of the supervisor's, so it goes
  // through a value tree to come out in that order.
  parts.emplace_back("vm", json::write_compact(json::to_value(s.vm)));

  // "null" means no list has been fetched; a fetched list with no containers is still rendered as
  // a list.
  parts.emplace_back("containers", s.containers ? json::write_compact(present_containers_list(*s.containers, s.live_stats, s.list, now, rows_))
                                                 : std::string("null"));

  SidebarVM sidebar{s.containers ? std::optional<uint64_t>(s.containers->size()) : std::nullopt, s.sidebar.images,
                    s.sidebar.volumes, s.sidebar.networks};
  parts.emplace_back("sidebar", json::write_compact(sidebar));

  // The second argument is false only while the API is ready and the first list has yet to arrive.
  parts.emplace_back("listArea", json::write_compact(present_list_area(s.vm, !s.vm.api_ready || s.containers.has_value())));

  std::string inspector = "null";
  // The selection can outlive the list (clear_containers keeps it), so the inspector turns null
  // then and comes back with the next list that holds the container.
  if (s.containers && s.list.selection) {
    auto it = s.containers->find(*s.list.selection);
    if (it != s.containers->end()) {
      const ContainerModel& m = it->second;
      auto stats = s.live_stats.find(m.id);
      const ContainerStats* live = stats == s.live_stats.end() ? nullptr : &stats->second;
      const nlohmann::json* inspect = s.inspect ? &*s.inspect : nullptr;
      std::vector<InspectorCardVM> cards = present_inspector_cards(m, inspect, live, s.selected_history.cpu.size(), now);
      shares::build_sync_card(cards, m, inspect);
      InspectorVM vm{m.id, present_inspector_header(m), OverviewVM{std::move(cards)},
                     present_inspector_stats(m, s.selected_history)};
      inspector = json::write_compact(vm);
    }
  }
  parts.emplace_back("inspector", std::move(inspector));

  std::vector<BannerVM> banners = engine_banners(s.vm, wsl_presence());
  for (BannerVM& banner : shares::share_banners(s.vm)) banners.push_back(std::move(banner));
  parts.emplace_back("panel", json::write_compact(present_panel(s, banners)));
  parts.emplace_back("banner", json::write_compact(banners));
  return parts;
}

// emit_ runs with mutex_ held, which keeps parts from two threads in order; the callback must not
// call a locking hub method, as that would take mutex_ again on the same thread.
void Hub::publish() {
  std::lock_guard lock(mutex_);
  for (auto& [name, text] : build_parts(state_)) {
    auto cached = part_cache_.find(name);
    if (cached != part_cache_.end() && cached->second == text) continue;
    emit_(name, text);
    // Cached only after emit_ returns, so a part whose emit throws is sent again next time.
    part_cache_[name] = std::move(text);
  }
}

void Hub::republish() {
  { std::lock_guard lock(mutex_); }
  publish();
}

// Joins the parts as they are, since each text is already JSON. part_cache_ is left alone, so a
// snapshot does not alter what publish sends next.
std::string Hub::snapshot() {
  std::lock_guard lock(mutex_);
  std::string out = "{";
  for (auto& [name, text] : build_parts(state_)) {
    if (name == "panel") continue;
    if (out.size() > 1) out += ',';
    out += json::write_compact(name);
    out += ':';
    out += text;
  }
  out += '}';
  return out;
}

nlohmann::json Hub::panel_snapshot() {
  std::lock_guard lock(mutex_);
  for (auto& [name, text] : build_parts(state_)) {
    if (name == "panel") return nlohmann::json::parse(text);
  }
  return nullptr;
}

void Hub::set_vm_state(VmState vm) {
  // Copied first because vm is moved into the state on the next line.
  std::optional<std::string> instance = vm.instance;
  update([&](HubState& s) { s.vm = std::move(vm); });
  // Told after update, so a woken waiter finds the new state; engine_ready takes the lock itself.
  engine_ready_channel.send_if_changed(engine_ready());
  instance_channel.send_if_changed(std::move(instance));
}

void Hub::set_containers(ContainerMap containers) {
  update([&](HubState& s) {
    std::erase_if(s.live_stats, [&](const auto& entry) { return !containers.contains(entry.first); });
    // The old inspect document and history stay behind here, but the next set_selection with an id
    // differs from the empty selection and clears them.
    if (s.list.selection && !containers.contains(*s.list.selection)) s.list.selection.reset();
    s.containers = std::move(containers);
  });
}

void Hub::clear_containers() {
  update([](HubState& s) {
    s.containers.reset();
    s.live_stats.clear();
  });
}

void Hub::set_inspect(nlohmann::json document, const std::string& id) {
  update([&](HubState& s) {
    // The reply may arrive after the user has picked another container; a document for A must not
    // show under B.
    if (s.list.selection && *s.list.selection == id) s.inspect = std::move(document);
  });
}

void Hub::apply_stats_tick(const StatsTick& tick) {
  update([&](HubState& s) {
    LiveStats live;
    for (const ContainerStats& c : tick.containers) live.insert_or_assign(c.id, c);
    if (s.list.selection) {
      auto it = live.find(*s.list.selection);
      if (it != live.end()) stats_history_push(s.selected_history, it->second);
    }
    MachineSample sample;
    // The total is shared over the processors, so 200 on 4 gives 50; the lower bound of 1 avoids
    // dividing by zero.
    if (tick.system.cpu) sample.cpu = *tick.system.cpu / std::max<uint32_t>(tick.system.cpus, 1);
    uint64_t memory = 0;
    // Starts at zero, so a tick without containers reads 0 rather than unknown.
    std::optional<double> network = 0.0;
    for (const ContainerStats& c : tick.containers) {
      // Saturates rather than wrapping on absurd readings.
      memory = c.memory > UINT64_MAX - memory ? UINT64_MAX : memory + c.memory;
      // One container with a missing rate makes the whole sum unknown, and it stays so for the
      // rest of the tick.
      if (network && c.net_rx_rate && c.net_tx_rate) {
        *network += *c.net_rx_rate + *c.net_tx_rate;
      } else {
        network.reset();
      }
    }
    sample.memory = memory;
    sample.network = network;
    s.machine_rings.cpu.push(sample.cpu);
    s.machine_rings.memory.push(static_cast<double>(memory));
    s.machine_rings.network.push(sample.network);
    s.machine_sample = sample;
    // Replaces the whole map: a container missing from this tick loses its live figures.
    s.live_stats = std::move(live);
  });
}

void Hub::expand_all_groups() {
  update([](HubState& s) { s.list.collapsed.clear(); });
}

void Hub::collapse_all_groups(std::vector<std::string> projects) {
  // Replaces the set, so a project collapsed earlier but not listed in projects is expanded.
  update([&](HubState& s) { s.list.collapsed = std::set<std::string>(projects.begin(), projects.end()); });
}

void Hub::set_panel_expanded(bool expanded) {
  update([&](HubState& s) { s.panel_expanded = expanded; });
}

void Hub::set_filter(ContainerFilter filter) {
  update([&](HubState& s) { s.list.filter = filter; });
}

void Hub::set_search(std::string search) {
  update([&](HubState& s) { s.list.search = std::move(search); });
}

void Hub::set_sort(ContainerSort sort) {
  update([&](HubState& s) { s.list.sort = sort; });
}

void Hub::toggle_group(const std::string& project) {
  update([&](HubState& s) {
    // erase returns 0 when the project was not collapsed, and only then is it inserted.
    if (!s.list.collapsed.erase(project)) s.list.collapsed.insert(project);
  });
}

void Hub::set_sidebar_counts(SidebarCounts counts) {
  update([&](HubState& s) { s.sidebar = counts; });
}

void Hub::set_update_ready(bool ready) {
  update([&](HubState& s) { s.update_ready = ready; });
}

void Hub::set_selection(std::optional<std::string> id) {
  update([&](HubState& s) {
    // Selecting the same container again keeps its history and document; the comparison has to
    // come before id is moved.
    if (id != s.list.selection) {
      s.selected_history = stats_history_new();
      s.inspect.reset();
    }
    s.list.selection = std::move(id);
  });
}

bool Hub::engine_ready() {
  std::lock_guard lock(mutex_);
  return state_.vm.state == Phase::running && state_.vm.api_ready;
}

Task<void> Hub::wait_engine_ready() {
  for (;;) {
    uint64_t seen = 0;
    // The flag is read again after each wake, since a change may also be to not ready.
    if (engine_ready_channel.read(seen)) co_return;
    co_await engine_ready_channel.changed(seen);
  }
}

VmState Hub::vm_state() {
  std::lock_guard lock(mutex_);
  return state_.vm;
}

std::optional<ContainerModel> Hub::container(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!state_.containers) return std::nullopt;
  auto it = state_.containers->find(id);
  if (it == state_.containers->end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Hub::stoppable_container_ids() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  if (!state_.containers) return ids;
  for (const auto& [id, m] : *state_.containers) {
    if (is_stoppable(m.state)) ids.push_back(id);
  }
  return ids;
}

std::vector<std::string> Hub::project_container_ids(const std::string& project) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  if (!state_.containers) return ids;
  for (const auto& [id, m] : *state_.containers) {
    if (m.project == project) ids.push_back(id);
  }
  return ids;
}

std::vector<std::string> Hub::project_names() {
  std::lock_guard lock(mutex_);
  // The set drops repeats and sorts: shop, api, shop gives api, shop.
  std::set<std::string> names;
  if (state_.containers) {
    for (const auto& [id, m] : *state_.containers) {
      if (m.project) names.insert(*m.project);
    }
  }
  return {names.begin(), names.end()};
}

std::vector<std::pair<std::string, Devcontainer>> Hub::devcontainer_names() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Devcontainer>> out;
  if (!state_.containers) return out;
  for (const auto& [id, m] : *state_.containers) {
    if (m.devcontainer) out.emplace_back(m.name, *m.devcontainer);
  }
  return out;
}

std::optional<std::string> Hub::selection() {
  std::lock_guard lock(mutex_);
  return state_.list.selection;
}

void select(const std::shared_ptr<Hub>& hub, std::optional<std::string> id) {
  hub->set_selection(std::move(id));
  // Spawned after the selection is stored, because refresh_inspector reads it from the hub; with
  // nothing selected it returns at once.
  runtime::spawn_on(hub->executor(), refresh_inspector(hub));
}

}  // namespace pemrow
