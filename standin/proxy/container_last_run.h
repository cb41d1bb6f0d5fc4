#pragma once
// The supervisor's `Pemrow` member of each container list item (when the container's current or
// last run started and ended, its exit code, restarts, whether it was killed for lack of memory)
// and the item's `Health`, which a Docker engine's list carries and Podman's compatible one
// does not.
//
// One request to Podman's own list gives the times, exit code and health of every container;
// what only an inspect tells (restart count, OOM kill, times to the nanosecond) is asked once
// per run of a container and kept until that container starts or exits again, so a refresh of
// an unchanged list costs two requests whatever the number of containers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

// What an inspect of one run said.
struct RunDetails {
  std::optional<std::string> started_at;   // RFC 3339, none when the container never started
  std::optional<std::string> finished_at;  // RFC 3339, none when no run has ended
  std::int64_t restart_count = 0;
  bool oom_killed = false;
};

// Known runs by container id. An entry holds as long as the engine's list shows the same start
// and exit times (seconds since the epoch) and the same state for that container: a container
// started again within the second its last run began and ended differs from it only by state.
struct KnownRun {
  std::int64_t started = 0;
  std::int64_t exited = 0;
  std::string state;
  RunDetails details;
};
using KnownRuns = std::map<std::string, KnownRun>;

// The details of an inspect reply (GET /containers/{id}/json); none when it is not one.
std::optional<RunDetails> run_details_from_inspect(const nlohmann::json& inspect);

// Seconds since the epoch as an RFC 3339 text in UTC; none for a time at or before the epoch,
// which is how Podman says "never".
std::optional<std::string> rfc3339_from_seconds(std::int64_t seconds);

// The ids of the containers in Podman's own list (GET /libpod/containers/json) that ran and
// whose run is not known yet: those to inspect before `add_last_runs`.
std::vector<std::string> runs_to_inspect(const nlohmann::json& engine_list, const KnownRuns& known);

// Records an inspect's details under the run the engine's list shows for `id`.
void remember_run(KnownRuns& known, const nlohmann::json& engine_list, const std::string& id, RunDetails details);

// Forgets the runs of containers the engine no longer lists.
void forget_removed(KnownRuns& known, const nlohmann::json& engine_list);

// Adds `Pemrow` and, where the container has a health check, `Health` to each item of a Docker
// form list (`containers`) from Podman's own list and the known runs. An item that already has
// a member keeps it, so a Docker engine's list passes through unchanged.
void add_last_runs(nlohmann::json& containers, const nlohmann::json& engine_list, const KnownRuns& known);

}  // namespace pemrow::standin
