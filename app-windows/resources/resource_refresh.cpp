#include "app-windows/resources/resource_refresh.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "app-windows/resources/disk_usage_task.h"
#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"

namespace pemrow::resources {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

template <class T>
Task<Fetched<T>> fetch(bool wanted, std::string pipe, std::string target) {
  if (!wanted) co_return std::nullopt;
  auto list = co_await pipes::get_json<std::vector<T>>(std::move(pipe), std::move(target));
  if (!list) co_return Result<std::vector<T>>(fail(list.error()));
  co_return Result<std::vector<T>>(std::move(*list));
}

Task<Fetched<Volume>> fetch_volumes(bool wanted, std::string pipe) {
  if (!wanted) co_return std::nullopt;
  auto list = co_await pipes::get_json<VolumeList>(std::move(pipe), "/volumes");
  if (!list) co_return Result<std::vector<Volume>>(fail(list.error()));
  co_return Result<std::vector<Volume>>(list->volumes.value_or(std::vector<Volume>{}));
}

Task<Fetched<ResourceContainer>> fetch_containers(bool wanted, std::string pipe) {
  if (!wanted) co_return std::nullopt;
  auto list = co_await pipes::get_json<nlohmann::json>(std::move(pipe), "/containers/json?all=1");
  if (!list) co_return Result<std::vector<ResourceContainer>>(fail(list.error()));
  if (!list->is_array()) co_return Result<std::vector<ResourceContainer>>(fail("GET /containers/json?all=1: unexpected JSON"));
  std::vector<ResourceContainer> records;
  for (const auto& element : *list)
    if (auto record = ResourceContainer::from_value(element)) records.push_back(std::move(*record));
  co_return Result<std::vector<ResourceContainer>>(std::move(records));
}

// Looks the claimed folders up and hands what was found to the page. Work that fails finds nothing,
// so the folders are looked up again at the next refresh.
Task<void> add_compose_repos(std::shared_ptr<ResourcesPage> page, std::vector<std::string> folders) {
  std::vector<FolderRepo> found;
  try {
    found = co_await look_up_compose_repos(folders);
  } catch (const std::exception&) {
  }
  page->add_git_repos(folders, std::move(found));
}

// Adds the lists each further line touches, until the stream ends or the window closes.
Task<void> gather_burst(pipes::LineStream& stream, TouchedLists& touched, bool& ended) {
  while (auto line = co_await stream.next_line()) touched |= classify_resource_event(nlohmann::json::parse(*line, nullptr, false));
  // A read abandoned as the window closes gives no line either: only a real end counts.
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() == boost::asio::cancellation_type::none) ended = true;
}

}  // namespace

Task<void> refresh_resources(std::shared_ptr<ResourcesPage> page, TouchedLists touched) {
  const std::string& pipe = page->docker_pipe();
  std::uint64_t number = page->begin_fetch();
  auto [images, volumes, networks, containers] =
      co_await (fetch<ImageSummary>(touched.images, pipe, "/images/json") && fetch_volumes(touched.volumes, pipe) &&
                fetch<Network>(touched.networks, pipe, "/networks") && fetch_containers(touched.containers, pipe));
  // New Compose working folders are claimed under the lock, so that no folder is read twice.
  std::vector<std::string> folders;
  if (containers && *containers)
    folders = page->with_state([&](ResourcesState& state) {
      auto found = compose_folders_to_look_up(**containers, state.git_repos, state.git_pending);
      state.git_pending.insert(found.begin(), found.end());
      return found;
    });
  page->apply_lists({std::move(images), std::move(volumes), std::move(networks), std::move(containers), number});
  // The lists never wait for the folders: one on a server that stopped answering would hold this
  // refresh and every later one. Until its answer comes, a folder's containers are in no repository.
  if (!folders.empty()) runtime::spawn(add_compose_repos(page, std::move(folders)));
  if (touched.disk && page->disk_page_shown()) co_await disk_usage_task(page);
}

Task<void> watch_resource_events(std::shared_ptr<ResourcesPage> page) {
  const auto& hub = page->hub();
  for (;;) {
    if (!hub->engine_ready()) {
      page->clear_lists();
      co_await hub->wait_engine_ready();
      continue;
    }
    auto stream = co_await pipes::get_stream(page->docker_pipe(), resource_events_target);
    if (!stream) {
      co_await hub->pause(open_retry);
      continue;
    }
    co_await refresh_resources(page, TouchedLists::all());
    bool ended = false;
    while (!ended) {
      TouchedLists touched;
      auto first = co_await (stream->next_line() || page->refresh_request.wait());
      if (first.index() == 1) {
        touched = TouchedLists::all();
      } else if (auto& line = std::get<0>(first)) {
        touched = classify_resource_event(nlohmann::json::parse(*line, nullptr, false));
      } else {
        break;  // the stream ended: open it again at once
      }
      // The window counts from the first event and is never extended: one pause, raced against
      // the reading of the whole burst.
      co_await (gather_burst(*stream, touched, ended) || hub->pause(merge_window));
      co_await refresh_resources(page, touched);
    }
  }
}

}  // namespace pemrow::resources
