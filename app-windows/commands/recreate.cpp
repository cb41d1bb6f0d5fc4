#include "app-windows/commands/recreate.h"

#include <chrono>
#include <random>

#include <fmt/format.h>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "core/json/date_time.h"
#include "core/json/member.h"
#include "core/recreate/create_body.h"
#include "core/recreate/mounts.h"
#include "core/recreate/networks.h"
#include "core/text/percent_encode.h"

namespace pemrow::commands {

namespace {

std::string container_path(const std::string& id) { return "/containers/" + text::percent_encode(id); }

std::string text_of(const nlohmann::json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool was_running(const nlohmann::json& inspect) {
  const auto* state = json::member(inspect, "State");
  const auto* running = state ? json::member(*state, "Running") : nullptr;
  return running && running->is_boolean() && running->get<bool>();
}

// A request whose connection failed (rather than one the engine answered) may still have been
// carried out; the callers below look at what the engine holds before believing the failure.
bool transport_failure(const Error& error) { return find_http(error) == nullptr; }

Task<Result<nlohmann::json>> inspect(const std::string& docker_pipe, const std::string& id_or_name) {
  co_return co_await pipes::get_json<nlohmann::json>(docker_pipe, container_path(id_or_name) + "/json");
}

// The container no longer exists: the engine answers 404 for it.
Task<bool> is_gone(const std::string& docker_pipe, const std::string& id) {
  auto doc = co_await inspect(docker_pipe, id);
  if (doc) co_return false;
  const Error* http = find_http(doc.error());
  co_return http && http->status == 404;
}

// The image of an inspected container is the body's: its configured reference, or its image id
// (the body may name the image by id, with or without the digest's algorithm).
bool same_image(const nlohmann::json& doc, const std::string& image) {
  if (image.empty()) return false;
  const auto* config = json::member(doc, "Config");
  const std::string id = text_of(json::member(doc, "Image"));
  return text_of(config ? json::member(*config, "Image") : nullptr) == image || id == image || id == "sha256:" + image;
}

// Every label of the body stands on the container with the same value; the engine may add more
// (from the image).
bool has_labels(const nlohmann::json& doc, const nlohmann::json& body) {
  const auto* wanted = json::member(body, "Labels");
  if (!wanted || !wanted->is_object()) return true;
  const auto* config = json::member(doc, "Config");
  const auto* labels = config ? json::member(*config, "Labels") : nullptr;
  for (const auto& [key, value] : wanted->items()) {
    const auto* found = labels ? json::member(*labels, key.c_str()) : nullptr;
    if (!found || *found != value) return false;
  }
  return true;
}

// Whether the container the engine holds under a name is the one a create just made: new since
// the create began (to the engine's whole second), of the body's image and with its labels. A
// container that held the name before is never taken for it.
bool made_by_create(const nlohmann::json& doc, const nlohmann::json& body, std::chrono::system_clock::time_point began) {
  if (text_of(json::member(doc, "Id")).empty()) return false;
  auto created = json::parse_rfc3339(text_of(json::member(doc, "Created")));
  if (!created || *created < std::chrono::floor<std::chrono::seconds>(began)) return false;
  return same_image(doc, text_of(json::member(body, "Image"))) && has_labels(doc, body);
}

// Creates under `name`; when the connection failed mid-request, the container that now holds the
// name is taken only when the engine made it for this create.
Task<Result<std::string>> create_or_find(const std::string& docker_pipe, const std::string& name, const nlohmann::json& body) {
  const auto began = std::chrono::system_clock::now();
  auto created = co_await create_container_named(docker_pipe, name, body);
  if (created || !transport_failure(created.error())) co_return created;
  if (auto doc = co_await inspect(docker_pipe, name); doc && made_by_create(*doc, body, began)) {
    co_return text_of(json::member(*doc, "Id"));
  }
  co_return created;
}

// Starts; when the connection failed mid-request, a container that now runs was started.
Task<Status> start_checked(const std::string& docker_pipe, const std::string& id, bool wanted) {
  auto started = co_await start_if_wanted(docker_pipe, id, wanted);
  if (started || !transport_failure(started.error())) co_return started;
  if (auto doc = co_await inspect(docker_pipe, id); doc && was_running(*doc)) co_return Status{};
  co_return started;
}

}  // namespace

std::string test_container_name(const std::string& name, const std::string& purpose) {
  // The first six hex digits of a version 4 UUID are random bits.
  std::random_device device;
  std::uniform_int_distribution<unsigned> bits(0, 0xFFFFFF);
  return fmt::format("{}-{}-{:06x}", name, purpose, bits(device));
}

Task<Result<std::string>> create_container_named(std::string docker_pipe, std::string name, nlohmann::json body) {
  auto reply = co_await pipes::post_json<nlohmann::json>(docker_pipe, "/containers/create?name=" + text::percent_encode(name),
                                                         std::move(body));
  if (!reply) co_return fail(reply.error());
  co_return text_of(json::member(*reply, "Id"));
}

Task<void> discard_container(std::string docker_pipe, std::string id, nlohmann::json old_inspect, nlohmann::json new_body) {
  auto doc = co_await inspect(docker_pipe, id);
  (void)co_await pipes::send(docker_pipe, "DELETE", container_path(id) + "?force=1");
  if (!doc) co_return;
  for (const auto& volume : recreate::host_config_mounts(*doc, old_inspect, new_body)) {
    (void)co_await pipes::send(docker_pipe, "DELETE", "/volumes/" + text::percent_encode(volume));
  }
}

Task<Status> start_if_wanted(std::string docker_pipe, std::string id, bool wanted) {
  if (!wanted) co_return Status{};
  co_return co_await pipes::send(docker_pipe, "POST", container_path(id) + "/start");
}

Task<Result<std::string>> put_back_container(std::string docker_pipe, std::string old_name, nlohmann::json put_back_body,
                                             bool was_running, std::string note_key) {
  auto created = co_await create_or_find(docker_pipe, old_name, put_back_body);
  if (!created) co_return fail(make_error(short_text(created.error())));
  auto started = co_await start_checked(docker_pipe, *created, was_running);
  if (!started) co_return fail(make_error(short_text(started.error())));
  co_return i18n::translate(note_key);
}

RecreateFailure nothing_changed_failure(const std::string& error) {
  return {error, i18n::translate("containers.recreate.nothingChanged")};
}

std::string not_put_back_failure(const Result<std::string>& put_back, const std::string& old_name) {
  if (put_back) return *put_back;
  return i18n::translate_with_args("containers.recreate.notPutBack",
                                   {fmt::format("{} ({})", old_name, put_back.error().text)});
}

std::optional<std::string> recreate_network_note(const std::string& name, const nlohmann::json& body) {
  auto note = recreate::networking_config(body);
  if (!note) return std::nullopt;
  if (note->kind == recreate::NetworkingNote::Kind::several_networks) {
    return i18n::translate_with_args("windows.recreate.severalNetworks", {name, fmt::format("{}", fmt::join(note->networks, ", "))});
  }
  return i18n::translate_with_args("windows.recreate.endpointSetting", {name, note->setting, note->networks.front()});
}

Task<RecreateOutcome> recreate_container(RecreateProgress progress, RecreateRequest r) {
  const std::string& pipe = r.docker_pipe;
  const std::string old_id = text_of(json::member(r.old_inspect, "Id"));
  const std::string old_name = recreate::inspect_name(r.old_inspect);
  const bool running = was_running(r.old_inspect);

  (void)co_await progress(RecreateStep::creating);
  if (auto note = recreate_network_note(old_name, r.new_body)) co_return nothing_changed_failure(*note);

  // The engine's verdict on the new body, before anything is touched.
  const std::string test_name = test_container_name(r.name, r.purpose);
  auto test = co_await create_container_named(pipe, test_name, r.new_body);
  if (!test) {
    if (transport_failure(test.error())) co_await discard_container(pipe, test_name, r.old_inspect, r.new_body);
    co_return nothing_changed_failure(short_text(test.error()));
  }
  co_await discard_container(pipe, test->empty() ? test_name : *test, r.old_inspect, r.new_body);
  if (!co_await progress(RecreateStep::test_created)) co_return RecreateFailure{};

  (void)co_await progress(RecreateStep::stopping_old);
  if (running) {
    auto stopped = co_await pipes::send(pipe, "POST", container_path(old_id) + "/stop");
    if (!stopped) {
      // A stop that failed part way may have stopped it: nothing changed means it runs again.
      (void)co_await pipes::send(pipe, "POST", container_path(old_id) + "/start");
      co_return nothing_changed_failure(short_text(stopped.error()));
    }
  }

  (void)co_await progress(RecreateStep::removing_old);
  auto removed = co_await pipes::send(pipe, "DELETE", container_path(old_id) + "?force=1");
  if (!removed && !co_await is_gone(pipe, old_id)) {
    if (running) (void)co_await pipes::send(pipe, "POST", container_path(old_id) + "/start");
    co_return nothing_changed_failure(short_text(removed.error()));
  }

  (void)co_await progress(RecreateStep::creating);
  auto created = co_await create_or_find(pipe, r.name, r.new_body);
  if (!created) {
    auto put_back = co_await put_back_container(pipe, old_name, r.put_back_body, running, "containers.recreate.nameTakenPutBack");
    co_return RecreateFailure{short_text(created.error()), not_put_back_failure(put_back, old_name)};
  }

  if (r.start) {
    (void)co_await progress(RecreateStep::starting);
    auto started = co_await start_checked(pipe, *created, true);
    if (!started) {
      if (!r.roll_back) co_return RecreateFailure{short_text(started.error()), ""};
      co_await discard_container(pipe, *created, r.old_inspect, r.new_body);
      auto put_back = co_await put_back_container(pipe, old_name, r.put_back_body, running, "containers.recreate.putBack");
      co_return RecreateFailure{short_text(started.error()), not_put_back_failure(put_back, old_name)};
    }
  }
  co_return Recreated{*created, r.name};
}

}  // namespace pemrow::commands
