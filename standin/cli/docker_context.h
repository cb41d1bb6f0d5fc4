#pragma once
// `pemrow context status` and `pemrow context install`: a Docker context named after the data
// root ("pemrow" for the default root, "pemrow-<suffix>" for others) whose endpoint is the root's
// docker pipe, written where the Docker client keeps its contexts ($DOCKER_CONFIG, else
// ~/.docker).

#include <filesystem>
#include <optional>
#include <string>

#include "standin/cli/cli_reply.h"

namespace pemrow::standin {

struct ContextTarget {
  std::string name;
  std::string endpoint;  // unix:///path of the docker pipe
  std::filesystem::path docker_config;
};

CliReply context_status(const ContextTarget& target);
CliReply context_install(const ContextTarget& target, bool select_if_unused);

// The folder of the Docker client's configuration, or none without HOME and DOCKER_CONFIG.
std::optional<std::filesystem::path> docker_config_dir();

}  // namespace pemrow::standin
