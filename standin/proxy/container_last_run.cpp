/*
 * Adds details of the last run to a container list, using the engine's own list and a cache of
 * earlier inspects. The caller asks which runs need an inspect, turns each answer into details,
 * stores them and then has the list filled in. A cache entry counts only while the start, exit and
 * state in the engine's list equal those it was stored with, so a new run makes it stale by
 * itself. Without a matching entry the fields fall back to what the engine's list holds.
 */
#include "standin/proxy/container_last_run.h"

#include <ctime>
#include <unordered_map>

#include <fmt/format.h>

namespace pemrow::standin {
namespace {

// A missing key or a value of another type reads as 0, so callers need no check of their own.
std::int64_t integer(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Engines write the zero time ("0001-01-01T00:00:00Z") for a moment that has not happened.
std::optional<std::string> moment(const nlohmann::json& state, const char* key) {
  std::string value = text(state, key);
  if (value.empty() || value.starts_with("0001-")) return std::nullopt;
  return value;
}

// What the engine's list says about a run. The three values together identify it when a cache
// entry is looked up.
struct ListedRun {
  std::int64_t started = 0;
  std::int64_t exited = 0;
  std::string state;
};

ListedRun listed_run(const nlohmann::json& item) {
  return {integer(item, "StartedAt"), integer(item, "ExitedAt"), text(item, "State")};
}

// Zero and negative times both mean that the moment has not happened, so a container that was
// created but never started does not count.
bool ran(const ListedRun& run) { return run.started > 0 || run.exited > 0; }

// The values point into `engine_list`, which must outlive the map and stay unchanged while it is
// used; a temporary must not be passed. Items without an id are left out, and of two with the same
// id the first is kept.
std::unordered_map<std::string, const nlohmann::json*> by_id(const nlohmann::json& engine_list) {
  std::unordered_map<std::string, const nlohmann::json*> items;
  if (!engine_list.is_array()) return items;
  for (const auto& item : engine_list) {
    if (item.is_object() && !text(item, "Id").empty()) items.emplace(text(item, "Id"), &item);
  }
  return items;
}

// Null when the id is unknown or any of the three values differs. If a container exits, its exit
// time or state changes, and the details from while it was running no longer match. The pointer
// goes into `known` and is valid only while that entry stays there.
const KnownRun* known_for(const KnownRuns& known, const std::string& id, const ListedRun& run) {
  auto it = known.find(id);
  if (it == known.end() || it->second.started != run.started || it->second.exited != run.exited ||
      it->second.state != run.state) {
    return nullptr;
  }
  return &it->second;
}

nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// No value means the answer has no usable `State` object. Single fields that are missing do not
// fail it: times stay absent, the count is 0 and the OOM flag false.
std::optional<RunDetails> run_details_from_inspect(const nlohmann::json& inspect) {
  if (!inspect.is_object()) return std::nullopt;
  auto state = inspect.find("State");
  if (state == inspect.end() || !state->is_object()) return std::nullopt;
  RunDetails details;
  details.started_at = moment(*state, "StartedAt");
  details.finished_at = moment(*state, "FinishedAt");
  // The restart count is read from the top level of the inspect, not from `State` like the others.
  details.restart_count = integer(inspect, "RestartCount");
  auto oom = state->find("OOMKilled");
  details.oom_killed = oom != state->end() && oom->is_boolean() && oom->get<bool>();
  return details;
}

// Zero or less stands for a moment that has not happened and gives no text. For example, 86400
// gives `1970-01-02T00:00:00Z`.
std::optional<std::string> rfc3339_from_seconds(std::int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!::gmtime_r(&t, &utc)) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Picks only containers that have run and have no matching cache entry, so an unchanged list costs
// no further inspects once its runs are remembered. The order of the ids is unspecified, as it
// comes from an unordered map.
std::vector<std::string> runs_to_inspect(const nlohmann::json& engine_list, const KnownRuns& known) {
  std::vector<std::string> ids;
  for (const auto& [id, item] : by_id(engine_list)) {
    ListedRun run = listed_run(*item);
    if (ran(run) && !known_for(known, id, run)) ids.push_back(id);
  }
  return ids;
}

// Pass the same list that the ids were chosen from: the entry is stored under that list's values.
// If the container started again before the inspect, the next list differs and the run is
// inspected anew. An id that is not in the list is ignored.
void remember_run(KnownRuns& known, const nlohmann::json& engine_list, const std::string& id, RunDetails details) {
  auto items = by_id(engine_list);
  auto it = items.find(id);
  if (it == items.end()) return;
  ListedRun run = listed_run(*it->second);
  known[id] = KnownRun{run.started, run.exited, std::move(run.state), std::move(details)};
}

// Keeps the cache from growing with containers that no longer exist. A list that is not an array
// counts as empty and clears the whole cache.
void forget_removed(KnownRuns& known, const nlohmann::json& engine_list) {
  auto items = by_id(engine_list);
  std::erase_if(known, [&](const auto& entry) { return !items.contains(entry.first); });
}

void add_last_runs(nlohmann::json& containers, const nlohmann::json& engine_list, const KnownRuns& known) {
  if (!containers.is_array()) return;
  auto items = by_id(engine_list);
  for (auto& container : containers) {
    if (!container.is_object()) continue;
    auto found = items.find(text(container, "Id"));
    if (found == items.end()) continue;
    const nlohmann::json& item = *found->second;
    ListedRun run = listed_run(item);
    const KnownRun* inspected = known_for(known, found->first, run);

    // An entry that already carries `Pemrow` is left as it is, so a second pass over the same list
    // changes nothing.
    if (!container.contains("Pemrow")) {
      // The inspect's time is preferred because it is the engine's own text and can carry a
      // fraction, while the list's number gives whole seconds. The finish time is chosen in the
      // same way.
      auto started = inspected && inspected->details.started_at ? inspected->details.started_at
                                                                 : rfc3339_from_seconds(run.started);
      auto finished = inspected && inspected->details.finished_at ? inspected->details.finished_at
                                                                   : rfc3339_from_seconds(run.exited);
      // Newer engines list the restarts; otherwise the inspect of the run tells them.
      std::int64_t restarts = item.contains("Restarts") ? integer(item, "Restarts")
                                                        : (inspected ? inspected->details.restart_count : 0);
      container["Pemrow"] = {{"StartedAt", optional_text(started)},
                             {"FinishedAt", optional_text(finished)},
                             {"ExitCode", integer(item, "ExitCode")},
                             {"RestartCount", restarts},
                             {"OOMKilled", inspected && inspected->details.oom_killed}};
    }
    // Podman's own list puts the health check's state under `Status`, empty without a check.
    std::string health = text(item, "Status");
    // A `Health` that is already there is kept. The list's text gives only the status, so the
    // streak is written as a fixed 0.
    if (!container.contains("Health") && !health.empty()) {
      container["Health"] = {{"Status", health}, {"FailingStreak", 0}};
    }
  }
}

}  // namespace pemrow::standin
