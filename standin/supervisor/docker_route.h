#pragma once
// Where one request on the docker pipe goes, read from its request line alone: one of the
// supervisor's own /pemrow/ endpoints, a network change whose events the supervisor tells itself,
// or the engine, with what of its reply is brought into the Docker form on the way.

#include <string>

#include "standin/proxy/engine_normalise.h"
#include "standin/supervisor/http_head.h"

namespace pemrow::standin {

struct DockerRoute {
  enum class Kind {
    method_not_allowed,  // a /pemrow/ path asked with another method than GET
    info,                // GET /pemrow/info
    stats,               // GET /pemrow/stats
    shares,              // GET /pemrow/shares and below: the mirrored folders answer, or nothing does
    files,               // GET /pemrow/containers/{id}/files
    not_found,           // any other /pemrow/ path
    network_change,      // creates, removes, connects, disconnects or prunes a network
    engine,              // anything else, passed to the engine
  };
  Kind kind = Kind::engine;
  std::string path;            // the target's path, without its query and API version
  std::string container;       // files: the container whose folder is listed
  std::string network_action;  // network_change: create, destroy, connect, disconnect or prune
  std::string network;         // network_change: as the path names it (none for create, prune)
  RouteMatch engine;           // engine: what is normalised, and the container or exec id it names
};

DockerRoute route_of(const RequestLine& request);

}  // namespace pemrow::standin
