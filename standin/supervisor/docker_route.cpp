/*
 * Sorts a request into its endpoint by method and path alone, trying the supervisor's own paths
 * first, then the network changes, and leaving whatever remains to the engine.
 */
#include "standin/supervisor/docker_route.h"

#include "standin/files/container_files.h"
#include "standin/supervisor/network_requests.h"

namespace pemrow::standin {

DockerRoute route_of(const RequestLine& request) {
  DockerRoute route;
  route.path = route_path(request.target);
  const std::string& path = route.path;
  using Kind = DockerRoute::Kind;
  // Every path below /pemrow/ is settled in this block and never reaches the engine. A bare
  // /pemrow lacks the trailing slash and falls through.
  if (path.starts_with("/pemrow/")) {
    if (request.method != "GET") {
      route.kind = Kind::method_not_allowed;
    } else if (path == "/pemrow/info") {
      route.kind = Kind::info;
    } else if (path == "/pemrow/stats") {
      route.kind = Kind::stats;
    } else if (path == "/pemrow/shares" || path.starts_with("/pemrow/shares/")) {
      route.kind = Kind::shares;
    } else if (auto id = files_request_container(path)) {
      route.kind = Kind::files;
      route.container = std::move(*id);
    } else {
      route.kind = Kind::not_found;
    }
    return route;
  }
  // Only changes yield an action here: GET /networks/n1 yields none and goes on to the engine.
  if (auto network = network_action(request.method, path)) {
    route.kind = Kind::network_change;
    route.network_action = std::move(network->first);
    route.network = std::move(network->second);
    return route;
  }
  route.engine = normalisation_for(request.method, path);
  return route;
}

}  // namespace pemrow::standin
