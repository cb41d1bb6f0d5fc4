#pragma once
// The shared state of the resource pages (images, volumes, networks, ports, disk and the pull
// sheet): the engine's lists as last fetched, each page's list settings, the ports page's
// settings and repositories, the disk measurements, the pull sheet, and the text last sent to each
// page. Every change ends in `publish`, which sends a page's view only when its text
// changed, then hands the resource counts to the hub. The resources lock and the hub's lock are
// never held together.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/hub/hub.h"
#include "app-windows/hub/wake.h"
#include "app-windows/resources/compose_repos.h"
#include "app-windows/resources/disk_page.h"
#include "app-windows/resources/list_page.h"
#include "app-windows/resources/ports_page.h"
#include "app-windows/resources/pull_sheet.h"
#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/resource_container.h"
#include "core/runtime/task_handle.h"

namespace pemrow::resources {

// The pages published, in this order, as the events "resources:" + page.
inline constexpr std::string_view published_pages[] = {"images", "volumes", "networks", "ports", "disk", "pull"};

struct ResourcesState {
  PullState pull;
  runtime::TaskHandle pull_task;
  std::optional<std::vector<ImageSummary>> images;
  std::optional<std::vector<Volume>> volumes;
  std::optional<std::vector<Network>> networks;
  std::optional<std::vector<ResourceContainer>> containers;
  std::map<std::string, std::string> failures;  // by list: images, volumes, networks, containers
  std::map<std::string, PageListState> list_states;
  PortsSettings ports;
  DiskState disk;
  GitRepos git_repos;  // by Compose working folder; only added to, never looked up again
  std::set<std::string> git_pending;  // folders under lookup
  std::map<std::string, std::string> emitted;

  PageListState list_state(std::string_view page) const;
};

// A page's view from the state; JSON null for a name that is no page. Reads only.
nlohmann::json resource_page_view(const ResourcesState& state, std::string_view page, Clock::time_point now);

// What one refresh fetched: per list, none (not asked), the list, or the failure's text.
template <class T>
using Fetched = std::optional<Result<std::vector<T>>>;
struct FetchedLists {
  Fetched<ImageSummary> images;
  Fetched<Volume> volumes;
  Fetched<Network> networks;
  Fetched<ResourceContainer> containers;
  // The number `begin_fetch` gave when these lists were asked for; 0: asked just now.
  std::uint64_t fetch = 0;
};

class ResourcesPage : public std::enable_shared_from_this<ResourcesPage> {
 public:
  // `main_window_open` tells the ticker whether anyone can see the pages.
  ResourcesPage(std::shared_ptr<Hub> hub, EmitEvent emit, std::function<bool()> main_window_open);

  // Starts the event watcher and the ticker, for the life of the process.
  static void start(const std::shared_ptr<ResourcesPage>& page);

  const std::string& docker_pipe() const { return docker_pipe_; }
  const std::shared_ptr<Hub>& hub() const { return hub_; }
  const std::filesystem::path& root() const { return hub_->data_root(); }

  void publish();
  // Showing the disk page (when another was shown) measures it.
  void show_page(std::optional<std::string> page);
  std::optional<std::string> visible_page() const { return visible_.get(); }
  bool disk_page_shown() const;
  void disk_done();
  void clear_lists();
  // Numbers a refresh before it asks the engine. A list asked for before a selection was made
  // cannot hold an item created since, so it does not clear that selection.
  std::uint64_t begin_fetch();
  void apply_lists(FetchedLists lists);
  // Ends the look-up of the claimed Compose working folders: each found pair is held (a folder of
  // `claimed` without a pair is looked up again at the next refresh), then publishes.
  void add_git_repos(const std::vector<std::string>& claimed, std::vector<FolderRepo> found);
  void select_created(std::string_view page, std::optional<std::string> key);
  void forget_removed(std::string_view page, const std::string& key);

  // The list pages' settings commands; other page names change nothing.
  void set_list(std::string_view page, std::optional<ResourceFilter> filter, std::optional<std::string> search,
                std::optional<ResourceSort> sort);
  void select(std::string_view page, std::optional<std::string> id);
  void set_ports(std::optional<PortsFilter> filter, std::optional<std::string> search);
  void toggle_ports_group(const std::string& group);
  nlohmann::json snapshot(std::string_view page);

  // The pull sheet's commands and the pull task's two steps.
  void pull(std::string reference);
  void pull_reset();
  void pull_cancel();
  void pull_progress(std::uint64_t generation, const PullLine& line);
  void pull_finished(std::uint64_t generation, std::optional<std::string> error);

  // Asks the event watcher for a full refresh (kept until it next waits).
  Notify refresh_request;

  // Runs `change` on the state under the resources lock (tests, and the loops of this area).
  template <class F>
  auto with_state(F change) {
    std::lock_guard lock(mutex_);
    return change(state_);
  }

 private:
  friend Task<void> resource_page_ticker(std::shared_ptr<ResourcesPage> page);
  std::shared_ptr<Hub> hub_;
  EmitEvent emit_;
  std::function<bool()> main_window_open_;
  std::string docker_pipe_;
  Watch<std::optional<std::string>> visible_{std::nullopt};
  std::mutex mutex_;
  ResourcesState state_;
  std::uint64_t fetches_ = 0;                           // refreshes begun
  std::map<std::string, std::uint64_t> selected_at_;  // by page: `fetches_` when its selection was made
  std::map<std::string, std::uint64_t> asked_at_;     // by list: the number of the refresh that asked for it
};

// The ticker: republishes every 60 s while a list page is shown, so that ages move on; it waits
// through the hub's `pause`, and a change of the visible page starts the wait afresh.
inline constexpr std::chrono::seconds tick_period{60};
Task<void> resource_page_ticker(std::shared_ptr<ResourcesPage> page);

}  // namespace pemrow::resources
