/*
 * Keeps the resource pages' state and turns it into the JSON view of each page. A change takes the
 * lock, alters the state, releases the lock and then publishes; publish takes the same
 * non-recursive lock, so it must not be called with it held. Refresh numbers keep an older list
 * from clearing a newer selection, and pull generations keep an older pull from touching a newer
 * one. The pull runs as a task of its own that reports back through a weak pointer, while the
 * ticker republishes as time passes.
 */
#include "app-windows/resources/resources_page.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app-windows/commands/image_pull.h"
#include "app-windows/commands/image_reference.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/resources/disk_usage_task.h"
#include "app-windows/resources/resource_refresh.h"
#include "core/json/json.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "core/text/unicode_space.h"
#include "core/text/lossy_utf8.h"

namespace pemrow::resources {

namespace asio = boost::asio;

namespace {

// Guards the methods that index the list settings by page name, where an unknown name would
// otherwise add an entry.
bool is_list_page(std::string_view page) { return page == "images" || page == "volumes" || page == "networks"; }

template <class T, class Key>
bool holds(const std::optional<std::vector<T>>& list, const std::string& key, Key key_of) {
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const T& item) { return key_of(item) == key; });
}

// A list not asked for changes nothing. A fetched list replaces the old one, records its refresh
// number and clears its failure; a failed fetch records only the failure's text, so the page keeps
// the list it had.
template <class T>
void store(const char* key, Fetched<T>& fetched, std::optional<std::vector<T>>& list,
           std::map<std::string, std::string>& failures, std::map<std::string, std::uint64_t>& asked_at,
           std::uint64_t fetch) {
  if (!fetched) return;
  if (*fetched) {
    list = std::move(**fetched);
    asked_at[key] = fetch;
    failures.erase(key);
  } else {
    failures[key] = short_text(fetched->error());
  }
}

// Holds the page weakly, so a running pull does not keep it alive; once the page is gone, lines
// and outcome are dropped. The generation goes back with each report so that the page can tell
// whether it is still the current pull.
Task<void> pull_image_task(std::string pipe, commands::ImageReference reference, std::weak_ptr<ResourcesPage> weak,
                           std::uint64_t generation) {
  commands::PullLineHandler on_line = [weak, generation](std::string_view text) {
    auto line = json::read_text<PullLine>(text);
    if (!line) return;  // not a progress line
    if (auto page = weak.lock()) page->pull_progress(generation, *line);
  };
  // Called outside the co_await expression: g++ 12 can destroy a temporary of that expression twice.
  auto pulling = commands::stream_pull(std::move(pipe), reference.image, reference.tag, std::move(on_line));
  auto status = co_await std::move(pulling);
  if (auto page = weak.lock())
    page->pull_finished(generation, status ? std::nullopt : std::optional<std::string>(short_text(status.error())));
}

}  // namespace

// Gives default settings for a page without an entry and adds none, as the state is const here.
PageListState ResourcesState::list_state(std::string_view page) const {
  auto found = list_states.find(std::string(page));
  return found == list_states.end() ? PageListState{} : found->second;
}

// The caller must hold the resources lock while this reads the state, as publish and snapshot do.
nlohmann::json resource_page_view(const ResourcesState& state, std::string_view page, Clock::time_point now) {
  if (page == "pull") return pull_view(state.pull);
  if (page == "disk") return present_disk_page(state.disk, now);
  if (page == "ports") {
    if (state.containers) return ports_page_view(*state.containers, state.git_repos, state.ports);
    // Not loaded: the empty state says the engine is not ready, with the containers' failure.
    nlohmann::json view = ports_page_view({}, state.git_repos, state.ports);
    auto failure = state.failures.find("containers");
    view["empty"]["title"] = i18n::translate("ports.portsStore.engineNotReady");
    view["empty"]["body"] = failure == state.failures.end() ? nlohmann::json(nullptr) : nlohmann::json(failure->second);
    return view;
  }
  const ListPageConfig* config = list_page_config(page);
  if (!config) return nullptr;
  PageListState settings = state.list_state(page);
  auto unloaded = [&] {
    auto failure = state.failures.find(std::string(page));
    return unloaded_page_view(*config, settings,
                              failure == state.failures.end() ? std::nullopt : std::optional<std::string>(failure->second));
  };
  // The rows need the usage counted from the containers, so a list page counts as unloaded until
  // the containers are there, even if its own list is.
  if (!state.containers) return unloaded();
  ResourceUsage usage = ResourceUsage::of(*state.containers);
  if (page == "images") return state.images ? list_page_view(image_rows(*state.images, usage, now), *config, settings) : unloaded();
  if (page == "volumes") return state.volumes ? list_page_view(volume_rows(*state.volumes, usage, now), *config, settings) : unloaded();
  return state.networks ? list_page_view(network_rows(*state.networks, usage, now), *config, settings) : unloaded();
}

// Members are initialised in the order they are declared: refresh_request reads the parameter
// before it is moved from, and docker_pipe_ must read hub_, as the parameter is empty by then.
ResourcesPage::ResourcesPage(std::shared_ptr<Hub> hub, EmitEvent emit, std::function<bool()> main_window_open)
    : refresh_request(hub->executor()),
      hub_(std::move(hub)),
      emit_(std::move(emit)),
      main_window_open_(std::move(main_window_open)),
      docker_pipe_(hub_->docker_pipe()) {}

void ResourcesPage::start(const std::shared_ptr<ResourcesPage>& page) {
  Hub::spawn_loop(page->hub_, watch_resource_events(page));
  Hub::spawn_loop(page->hub_, resource_page_ticker(page));
}

void ResourcesPage::publish() {
  SidebarCounts counts;
  {
    // Events are sent with the lock held, so two threads publishing at once cannot send an older
    // view after a newer one.
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    for (std::string_view page : published_pages) {
      std::string text = json::write_compact(resource_page_view(state_, page, now));
      std::string& last = state_.emitted[std::string(page)];
      if (last == text) continue;
      emit_("resources:" + std::string(page), text);
      last = std::move(text);
    }
    if (state_.images) counts.images = state_.images->size();
    if (state_.volumes) counts.volumes = state_.volumes->size();
    if (state_.networks) counts.networks = state_.networks->size();
  }
  hub_->set_sidebar_counts(counts);
}

void ResourcesPage::show_page(std::optional<std::string> page) {
  // Must be worked out before the send below, which replaces the visible page and moves the
  // argument away. Coming from no page counts as appearing; showing disk while it is already shown
  // starts no measurement.
  bool disk_appears = page == "disk" && visible_.get() != "disk";
  visible_.send(std::move(page));
  if (disk_appears) runtime::spawn_on(hub_->executor(), disk_usage_task(shared_from_this()));
}

bool ResourcesPage::disk_page_shown() const { return visible_.get() == "disk" && main_window_open_(); }

void ResourcesPage::disk_done() {
  {
    std::lock_guard lock(mutex_);
    state_.disk.loading = false;
  }
  publish();
}

// The list settings, selections, repositories and pull state are kept. With the failures gone too,
// the pages show as not loaded without an error.
void ResourcesPage::clear_lists() {
  {
    std::lock_guard lock(mutex_);
    state_.images.reset();
    state_.volumes.reset();
    state_.networks.reset();
    state_.containers.reset();
    state_.failures.clear();
    state_.disk.clear();
  }
  publish();
}

std::uint64_t ResourcesPage::begin_fetch() {
  std::lock_guard lock(mutex_);
  // The first number is 1, which leaves 0 free to mean a fetch without a number.
  return ++fetches_;
}

void ResourcesPage::apply_lists(FetchedLists lists) {
  {
    std::lock_guard lock(mutex_);
    // An unnumbered fetch takes a fresh number, higher than that of any selection made so far, so
    // it can clear a selection it does not hold.
    std::uint64_t fetch = lists.fetch != 0 ? lists.fetch : ++fetches_;
    store("images", lists.images, state_.images, state_.failures, asked_at_, fetch);
    store("volumes", lists.volumes, state_.volumes, state_.failures, asked_at_, fetch);
    store("networks", lists.networks, state_.networks, state_.failures, asked_at_, fetch);
    store("containers", lists.containers, state_.containers, state_.failures, asked_at_, fetch);
    for (auto& [page, settings] : state_.list_states) {
      if (!settings.selected) continue;
      const std::string& key = *settings.selected;
      bool stays = page == "images"     ? holds(state_.images, key, [](const ImageSummary& i) { return i.id; })
                   : page == "volumes"  ? holds(state_.volumes, key, [](const Volume& v) { return v.name; })
                   : page == "networks" ? holds(state_.networks, key, [](const Network& n) { return n.id; })
                                        : false;
      // The page's list as held now may have been asked for by an earlier refresh than this one.
      auto made = selected_at_.find(page);
      auto asked = asked_at_.find(page);
      // A selection made while the count is 5 survives a list numbered 5 that lacks it, since that
      // refresh had already begun. A list numbered 6 was asked for later, so if the item is
      // missing there the selection is cleared.
      bool asked_before = made != selected_at_.end() && asked != asked_at_.end() && asked->second <= made->second;
      if (!stays && !asked_before) settings.selected.reset();
    }
  }
  publish();
}

void ResourcesPage::add_git_repos(const std::vector<std::string>& claimed, std::vector<FolderRepo> found) {
  {
    std::lock_guard lock(mutex_);
    for (const std::string& folder : claimed) state_.git_pending.erase(folder);
    // A folder in no repository is held as well, with an empty value.
    for (auto& [folder, repo] : found) state_.git_repos.insert_or_assign(folder, std::move(repo));
  }
  publish();
}

void ResourcesPage::select_created(std::string_view page, std::optional<std::string> key) {
  if (!is_list_page(page)) return;
  {
    std::lock_guard lock(mutex_);
    state_.list_states[std::string(page)].selected = std::move(key);
    // Refreshes up to this number began before the selection, so apply_lists does not let their
    // lists clear it.
    selected_at_[std::string(page)] = fetches_;
  }
  publish();
}

void ResourcesPage::forget_removed(std::string_view page, const std::string& key) {
  if (!is_list_page(page)) return;
  {
    std::lock_guard lock(mutex_);
    auto& selected = state_.list_states[std::string(page)].selected;
    // Another item may have been selected while the removal ran; that selection stays.
    if (selected == key) selected.reset();
  }
  publish();
}

void ResourcesPage::set_list(std::string_view page, std::optional<ResourceFilter> filter, std::optional<std::string> search,
                             std::optional<ResourceSort> sort) {
  if (!is_list_page(page)) return;
  {
    std::lock_guard lock(mutex_);
    PageListState& settings = state_.list_states[std::string(page)];
    // An absent value leaves its setting alone, while an empty search text is a value and replaces
    // the old one.
    if (filter) settings.filter = *filter;
    if (search) settings.search = std::move(*search);
    if (sort) settings.sort = *sort;
  }
  publish();
}

void ResourcesPage::select(std::string_view page, std::optional<std::string> id) {
  if (!is_list_page(page) && page != "ports") return;
  {
    std::lock_guard lock(mutex_);
    if (page == "ports") {
      // Needs no refresh number, because apply_lists checks only the selections kept in the list
      // settings.
      state_.ports.selected = std::move(id);
    } else {
      state_.list_states[std::string(page)].selected = std::move(id);
      selected_at_[std::string(page)] = fetches_;
    }
  }
  publish();
}

void ResourcesPage::set_ports(std::optional<PortsFilter> filter, std::optional<std::string> search) {
  {
    std::lock_guard lock(mutex_);
    if (filter) state_.ports.filter = *filter;
    if (search) state_.ports.search = std::move(*search);
  }
  publish();
}

void ResourcesPage::toggle_ports_group(const std::string& group) {
  {
    std::lock_guard lock(mutex_);
    auto& collapsed = state_.ports.collapsed;
    // An erase that removes nothing means the group was not collapsed, so it is added.
    if (!collapsed.erase(group)) collapsed.insert(group);
  }
  publish();
}

nlohmann::json ResourcesPage::snapshot(std::string_view page) {
  std::lock_guard lock(mutex_);
  return resource_page_view(state_, page, Clock::now());
}

void ResourcesPage::pull(std::string typed) {
  std::string valid = text::lossy_utf8(typed);
  std::string reference(text::trim_unicode_space(valid));
  {
    // Held until the task's handle is stored: the new task's reports need the same lock, so none
    // is applied before that.
    std::lock_guard lock(mutex_);
    if (state_.pull.phase == Phase::pulling) return;
    state_.pull.start(reference);
    auto split = commands::split_image_reference(reference);
    // Text such as "busy box" ends here as failed, without a request to the engine.
    if (!split) {
      state_.pull.error = i18n::translate("resources.imagePull.enterAnImageReferenceSuchAsBusybox137");
      state_.pull.phase = Phase::failed;
    } else {
      // A handle held before is dropped: its task runs on, stale by its generation.
      state_.pull_task = runtime::spawn_abortable_on(
          hub_->executor(), pull_image_task(docker_pipe_, std::move(*split), weak_from_this(), state_.pull.generation));
    }
  }
  publish();
}

// Resets the sheet's state without aborting the task; pull_cancel is what aborts it.
void ResourcesPage::pull_reset() {
  {
    std::lock_guard lock(mutex_);
    state_.pull.reset();
  }
  publish();
}

void ResourcesPage::pull_cancel() {
  runtime::TaskHandle task;
  {
    std::lock_guard lock(mutex_);
    // A pull that is already done or failed keeps its phase.
    if (state_.pull.phase == Phase::pulling) state_.pull.phase = Phase::cancelled;
    // The handle is taken out under the lock but aborted after its release, so whatever the abort
    // sets off can take the lock.
    task = std::exchange(state_.pull_task, runtime::TaskHandle());
  }
  task.abort();
  publish();
}

void ResourcesPage::pull_progress(std::uint64_t generation, const PullLine& line) {
  {
    std::lock_guard lock(mutex_);
    // A late line from pull 3 is dropped once pull 4 is current, and nothing is published for it.
    if (generation != state_.pull.generation) return;
    state_.pull.apply_line(line);
  }
  publish();
}

void ResourcesPage::pull_finished(std::uint64_t generation, std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    if (generation != state_.pull.generation) return;
    state_.pull.finish(error);
  }
  publish();
}

Task<void> resource_page_ticker(std::shared_ptr<ResourcesPage> page) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    // Filled in by the read and given to the waits, so a page change between reading and waiting
    // is not missed.
    std::uint64_t seen = 0;
    auto visible = page->visible_.read(seen);
    if (!visible || !is_list_page(*visible)) {
      co_await page->visible_.changed(seen);
      continue;
    }
    // Ends with whichever finishes first: index 0 is a page change, index 1 the end of the pause.
    auto woke = co_await (page->visible_.changed(seen) || page->hub_->pause(tick_period));
    if (woke.index() == 0) continue;  // another page: the wait starts afresh
    // With the window closed no page counts as visible any more, so the next round waits without a
    // timer until a page is shown again.
    if (page->main_window_open_())
      page->publish();
    else
      page->show_page(std::nullopt);
  }
}

}  // namespace pemrow::resources
