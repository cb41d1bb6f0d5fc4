#pragma once
// The one shared object behind everything the main window and the tray panel show about the engine.
// Every change ends in `publish`, which rebuilds the seven view parts under the hub lock and emits a
// part only when its JSON text differs from the one sent last under that name. The container rows
// are kept as text between publications and made again only when what they show changed.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/hub_state.h"
#include "app-windows/hub/wake.h"
#include "app-windows/present/row_cache.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task.h"

namespace pemrow {

// Emits an event to every page. It must never wait for the main thread: it is called with the hub
// lock held, and the main thread may itself be waiting for that lock inside a command.
// The payload is one complete JSON text.
using EmitEvent = std::function<void(const std::string& name, const std::string& payload)>;

class Hub : public std::enable_shared_from_this<Hub> {
 public:
  Hub(EmitEvent emit, std::filesystem::path data_root, Executor executor);

  // Spawns the control watch, the container events loop and the statistics loop.
  static void start(const std::shared_ptr<Hub>& hub);
  // Runs one of the loops on a strand of its own: a loop races reads against wake-ups, and the
  // cancellation of the losing side must not run on another thread than its completion.
  static void spawn_loop(const std::shared_ptr<Hub>& hub, Task<void> loop);

  const std::filesystem::path& data_root() const { return data_root_; }
  const std::string& docker_pipe() const { return docker_pipe_; }
  Executor executor() const { return executor_; }
  const EmitEvent& emit() const { return emit_; }

  // Publication.
  void publish();
  void republish();
  // The `snapshot` reply as JSON text: vm, containers, sidebar, listArea, inspector, banner.
  std::string snapshot();
  nlohmann::json panel_snapshot();

  // Writers: each changes the state under the lock, releases it, then publishes.
  void set_vm_state(VmState state);
  void set_containers(ContainerMap containers);
  void clear_containers();
  void set_inspect(nlohmann::json document, const std::string& id);
  void apply_stats_tick(const StatsTick& tick);
  void expand_all_groups();
  void collapse_all_groups(std::vector<std::string> projects);
  void set_panel_expanded(bool expanded);
  void set_filter(ContainerFilter filter);
  void set_search(std::string search);
  void set_sort(ContainerSort sort);
  void toggle_group(const std::string& project);
  void set_sidebar_counts(SidebarCounts counts);
  void set_update_ready(bool ready);
  // Stores the selection and publishes; the caller fetches the inspect document (`select`).
  void set_selection(std::optional<std::string> id);

  // Readers (copies).
  bool engine_ready();
  Task<void> wait_engine_ready();
  VmState vm_state();
  std::optional<ContainerModel> container(const std::string& id);
  std::vector<std::string> stoppable_container_ids();
  std::vector<std::string> project_container_ids(const std::string& project);
  std::vector<std::string> project_names();
  std::vector<std::pair<std::string, Devcontainer>> devcontainer_names();
  std::optional<std::string> selection();

  // How the loops wait: before they try again, and the timers they race (a merge window, a
  // ticker). Tests hold these waits in a gate of their own, so they can count a loop's retries and
  // end its windows without racing a timer.
  std::function<Task<void>(std::chrono::steady_clock::duration)> pause = runtime::sleep_for;
  // Whether the main window or the tray panel exists; only `Viewers` sends into it.
  Watch<bool> viewing{false};
  // Whether the statistics loop holds a stream open (its ticks reach the state only meanwhile).
  std::atomic<bool> following_stats{false};
  // The last `engine_ready`, sent only when it changes.
  Watch<bool> engine_ready_channel{false};
  // The machine instance of the last state, sent only when it changes.
  Watch<std::optional<std::string>> instance_channel{std::nullopt};
  // Asks the events loop for a fresh container list.
  Notify refresh;

 private:
  template <class F>
  void update(F change) {
    {
      std::lock_guard lock(mutex_);
      change(state_);
    }
    publish();
  }
  // The seven parts as (name, compact JSON text), in publication order.
  std::vector<std::pair<std::string, std::string>> build_parts(const HubState& state);

  EmitEvent emit_;
  std::filesystem::path data_root_;
  std::string docker_pipe_;
  Executor executor_;
  std::mutex mutex_;
  HubState state_;
  std::map<std::string, std::string> part_cache_;
  RowCache rows_;
};

// The command `select`: stores the selection (a new id starts a fresh history and drops the inspect
// document), publishes, then fetches the inspect document of the selection.
void select(const std::shared_ptr<Hub>& hub, std::optional<std::string> id);

}  // namespace pemrow
