#pragma once
// Where the engine behind the stand-in (Podman's Docker-compatible service) answers differently
// from a Docker engine in a way the program relies on, the reply (or the request that Podman
// reads otherwise) is brought into the Docker form here. Each function is a no-op on a message
// that already has that form, so a Docker engine behind the supervisor acts unchanged.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

// The request path without its query and without an API version prefix ("/v1.41/x" -> "/x").
std::string route_path(std::string_view target);

std::string percent_decode(std::string_view text);

// The value of one query parameter, percent-decoded; none when absent.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);

// GET /system/df: Podman gives the classic lists only; the ImageUsage, ContainerUsage,
// VolumeUsage and BuildCacheUsage totals are computed from them when missing.
void add_disk_usage_totals(nlohmann::json& df);

// POST /images/prune: Podman names removed images without the "sha256:" prefix that image ids
// carry everywhere else, so they would not match the listed images.
void prefix_deleted_image_ids(nlohmann::json& reply);

// GET /exec/{id}/json of an exec the engine does not know: Docker's text is "No such exec
// instance: {id}", which readers look for; Podman words it otherwise.
std::optional<std::string> docker_missing_exec_body(unsigned status, std::string_view body, std::string_view exec_id);

// GET /containers/json from Podman: its default network is listed as "bridge" by GET /networks
// but named "podman" in each container's NetworkSettings.Networks, so no container would count
// as using it. The container's member takes the name the network list gives.
void name_default_network_bridge(nlohmann::json& containers);

// GET /containers/{id}/json from Podman: its HostConfig.Ulimits are named as the kernel names
// them ("RLIMIT_NOFILE"), which its own create refuses; Docker names them as created ("nofile"),
// so an inspected configuration can be sent back to create a container again.
void docker_ulimit_names(nlohmann::json& inspect);

// GET /containers/{id}/stats: Docker names the container with its leading "/" (as in the
// container list), and clients drop the first character; Podman leaves the "/" out, and writes
// the member "id" as "Id".
void name_stats_container(nlohmann::json& stats);

// GET /containers/{id}/logs: the content type Docker gives to the stream (multiplexed frames,
// or the raw stream of a container with a terminal); Podman sends application/octet-stream.
std::string_view logs_content_type(bool tty);

// POST /containers/create: Podman (before 4.7) gives a container created without StopTimeout a
// stop timeout of 0, so every stop kills it at once and it never sees its stop signal; Docker
// waits 10 seconds. The body gets Docker's wait when it names none.
void docker_stop_timeout(nlohmann::json& create);

// DELETE /containers/{id}: Podman stops a container it removes by force as a stop would (its
// stop signal, then its stop timeout), where Docker kills it at once. Whether the request asks for
// force, read as Docker reads a flag of the query.
bool removes_by_force(std::string_view target);

// POST /containers/{id}/restart: without `t` Podman stops the container with no wait at all, where
// Docker waits the container's own stop timeout; the request is sent on naming that wait.

// Which of the above a request needs; a container create is rewritten to bind mirrored folders'
// copies.
enum class Normalisation {
  none,
  disk_usage,
  image_prune,
  exec_inspect,
  logs,
  container_list,
  container_inspect,
  container_stats,
  container_create,
  container_remove,
  container_restart,
  events
};
struct RouteMatch {
  Normalisation kind = Normalisation::none;
  std::string id;  // container or exec id, decoded
};
RouteMatch normalisation_for(std::string_view method, std::string_view path);

// Replaces the value of header `name` in an HTTP head (the head ends with an empty line);
// adds the header when missing.
std::string with_header(std::string_view head, std::string_view name, std::string_view value);
// The request head with `name=value` added to the query of its target.
std::string with_query_parameter(std::string_view head, std::string_view name, std::string_view value);
// The value of header `name` (any letter case), white space trimmed; the start line is not a header.
std::optional<std::string> header_value(std::string_view head, std::string_view name);

}  // namespace pemrow::standin
