#pragma once
// The networks of a re-created container. A new container gets the endpoints of every network the
// old one was attached to; the engine connects a new container to one network only and cannot give
// it the endpoint settings IPAMConfig, Links or DriverOpts, so a body that needs either is caught
// before the old container is touched.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::recreate {

// Whether a value carries anything: null no; booleans and numbers yes (false and 0 included);
// texts and arrays when not empty; objects when one of their members has content.
bool has_content(const nlohmann::json& value);

// The `NetworkingConfig` of the body that makes the inspected container again: {EndpointsConfig:
// {network: {Aliases?, DriverOpts?, IPAMConfig?, Links?}}}, one endpoint per network (an empty
// object when nothing is worth carrying). None for the modes "none" and "container:...", and for a
// container on no network. Aliases lose the container's own id and short id.
std::optional<nlohmann::json> recreate_networks(const nlohmann::json& inspect);

struct NetworkingNote {
  enum class Kind { several_networks, endpoint_setting } kind;
  std::vector<std::string> networks;  // several: every name in byte order; endpoint: the one network
  std::string setting;                // endpoint: "IPAMConfig", "Links" or "DriverOpts"
};

// Why the body's networking cannot be given to a new container; none when it can.
std::optional<NetworkingNote> networking_config(const nlohmann::json& body);

}  // namespace pemrow::recreate
