/*
 * Creates, removes and prunes the engine's resources for the resources page. Each task first has
 * its request built or checked, so refused input ends before anything is changed; request_value
 * then sends it over the page's pipe and gives the reply as JSON. The page is touched only after
 * the engine has accepted the change. Removing and pruning also wait for a new measurement when
 * the disk page is shown, while creating only asks for new lists. The tasks hold the page by
 * shared_ptr, so it stays alive while they are suspended.
 */
#include "app-windows/resources/resource_change_tasks.h"

#include "app-windows/pipes/request.h"
#include "app-windows/resources/disk_usage_task.h"
#include "app-windows/resources/resource_changes.h"
#include "app-windows/resources/resources_page.h"
#include "core/json/json.h"

namespace pemrow::resources {

namespace {

Status failed(const Error& error) { return fail(short_text(error)); }

// The engine's API version as it states it in GET /version.
struct EngineVersion {
  std::string api_version;
};
constexpr auto describe(json::Tag<EngineVersion>) {
  return json::record<EngineVersion>("EngineVersion", json::defaulted("ApiVersion", &EngineVersion::api_version));
}

// After a change the engine accepted: the lists are fetched again, and a shown disk page is
// measured again before the change replies, so its sheet closes on the new figures. A measurement
// already under way is asked to run once more instead.
Task<void> refresh_after_change(std::shared_ptr<ResourcesPage> page) {
  page->refresh_request.notify();
  if (page->disk_page_shown()) co_await disk_usage_task(page);
}

}  // namespace

// Fails only when the request or the reading of its body fails. A body that is empty or not JSON
// counts as success and gives null, so callers must check the type before they look up members.
Task<Result<nlohmann::json>> request_value(std::string pipe, std::string method, std::string path,
                                           std::optional<nlohmann::json> body) {
  auto reply = co_await pipes::request(std::move(pipe), std::move(method), std::move(path), std::move(body));
  if (!reply) co_return fail(short_text(reply.error()));
  auto text = co_await pipes::read_body(*reply);
  if (!text) co_return fail(short_text(text.error()));
  // The false turns exceptions off; bad text gives a discarded value instead, which becomes null
  // below.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  co_return value.is_discarded() ? nlohmann::json(nullptr) : std::move(value);
}

Task<Status> create_resource(std::shared_ptr<ResourcesPage> page, std::string page_name, std::string name,
                             std::string labels) {
  auto change = create_request(page_name, name, labels);
  if (!change) co_return failed(change.error());
  auto reply = co_await request_value(page->docker_pipe(), "POST", change->path, std::move(change->body));
  if (!reply) co_return failed(reply.error());
  // A new volume is identified by its name, anything else by its id.
  const char* key = page_name == "volumes" ? "Name" : "Id";
  std::optional<std::string> made;
  // A reply without that string leaves `made` empty, and the creation still counts as done.
  if (reply->is_object() && reply->contains(key) && (*reply)[key].is_string()) made = (*reply)[key].get<std::string>();
  page->refresh_request.notify();
  page->select_created(page_name, std::move(made));
  co_return Status{};
}

Task<Status> remove_resource(std::shared_ptr<ResourcesPage> page, std::string page_name, std::string target, bool force) {
  auto path = remove_target(page_name, target, force);
  if (!path) co_return failed(path.error());
  auto reply = co_await request_value(page->docker_pipe(), "DELETE", *path);
  if (!reply) co_return failed(reply.error());
  // Done only once the engine has removed the target, and before the refresh, which may wait for a
  // disk measurement.
  page->forget_removed(page_name, target);
  co_await refresh_after_change(page);
  co_return Status{};
}

Task<Result<std::string>> prune_resources(std::shared_ptr<ResourcesPage> page, PruneKind kind, PruneOptions options) {
  // What a volume prune means depends on the engine's API version.
  bool volume_all_filter = true;
  if (kind == PruneKind::volumes) {
    auto version = co_await request_value(page->docker_pipe(), "GET", "/version");
    if (!version) co_return fail(version.error());
    auto read = json::read_value<EngineVersion>(*version);
    // A version reply that does not read is no failure here: the empty text goes to the two checks
    // below, which decide.
    std::string api = read ? read->api_version : std::string();
    if (auto refusal = volume_prune_refusal(options, api)) co_return fail(std::move(*refusal));
    volume_all_filter = reads_volume_all_filter(api);
  }
  // The ids are copied before the prune is sent, because the refresh after it may replace the list
  // with one that lacks the removed images.
  std::vector<std::string> known_ids = page->with_state([](ResourcesState& state) {
    std::vector<std::string> ids;
    if (state.images)
      for (const auto& image : *state.images) ids.push_back(image.id);
    return ids;
  });
  auto reply = co_await request_value(page->docker_pipe(), "POST", prune_target(kind, options, volume_all_filter));
  if (!reply) co_return fail(reply.error());
  auto response = json::read_value<PruneResponse>(*reply);
  co_await refresh_after_change(page);
  // The prune has already happened, so a reply that does not read is reported as an empty
  // PruneResponse and not as a failure.
  co_return prune_result_text(kind, response ? *response : PruneResponse{}, known_ids);
}

}  // namespace pemrow::resources
