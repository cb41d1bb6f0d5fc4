/*
 * Carries a container's networks from its inspect document into a create body, and looks at a
 * finished body for networking that a new container cannot be given. Both functions use the same
 * list of settings and the same content test, so a setting left out as empty while the body is
 * built cannot later be the reason it is turned down. They hold no state and only read their
 * arguments.
 */
#include "core/recreate/networks.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/json/member.h"

namespace pemrow::recreate {

namespace {

// The order decides which setting is named when several have content: networking_config returns at
// the first match, so IPAMConfig wins over Links.
constexpr std::array<const char*, 3> endpoint_settings = {"IPAMConfig", "Links", "DriverOpts"};

}  // namespace

bool has_content(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
      return !value.empty();
    case nlohmann::json::value_t::object:
      // Looks through nested objects but not into arrays: {"IPv4Address": ""} has no content,
      // while [""] has, being a non-empty array.
      return std::any_of(value.begin(), value.end(), [](const nlohmann::json& v) { return has_content(v); });
    default:
      return true;  // booleans and numbers
  }
}

std::optional<nlohmann::json> recreate_networks(const nlohmann::json& inspect) {
  if (const auto* host = json::member(inspect, "HostConfig")) {
    if (const auto* mode = json::member(*host, "NetworkMode"); mode && mode->is_string()) {
      std::string_view text = mode->get_ref<const std::string&>();
      // The colon belongs to the prefix, so a network whose name merely begins with "container" is
      // still carried.
      if (text == "none" || text.starts_with("container:")) return std::nullopt;
    }
  }
  const auto* settings = json::member(inspect, "NetworkSettings");
  const auto* networks = settings ? json::member(*settings, "Networks") : nullptr;
  if (!networks || !networks->is_object() || networks->empty()) return std::nullopt;

  std::string id;
  if (const auto* v = json::member(inspect, "Id"); v && v->is_string()) id = v->get<std::string>();
  const std::string short_id = id.substr(0, std::min<std::size_t>(12, id.size()));

  nlohmann::json endpoints = nlohmann::json::object();
  for (const auto& [name, endpoint] : networks->items()) {
    nlohmann::json out = nlohmann::json::object();
    if (const auto* aliases = json::member(endpoint, "Aliases"); aliases && aliases->is_array()) {
      nlohmann::json taken = nlohmann::json::array();
      for (const auto& alias : *aliases) {
        if (!alias.is_string()) continue;
        const auto& text = alias.get_ref<const std::string&>();
        if (text.empty() || (!id.empty() && (text == id || text == short_id))) continue;
        if (std::find(taken.begin(), taken.end(), alias) != taken.end()) continue;
        taken.push_back(alias);
      }
      if (!taken.empty()) out["Aliases"] = std::move(taken);
    }
    for (const char* key : endpoint_settings) {
      // One member with content is enough for the setting to be copied whole, its empty members
      // included.
      if (const auto* v = json::member(endpoint, key); v && has_content(*v)) out[key] = *v;
    }
    // Stored even when empty, so that the network itself is not lost from the body.
    endpoints[name] = std::move(out);
  }
  return nlohmann::json{{"EndpointsConfig", std::move(endpoints)}};
}

std::optional<NetworkingNote> networking_config(const nlohmann::json& body) {
  const auto* networking = json::member(body, "NetworkingConfig");
  const auto* endpoints = networking ? json::member(*networking, "EndpointsConfig") : nullptr;
  if (!endpoints || !endpoints->is_object() || endpoints->empty()) return std::nullopt;
  if (endpoints->size() >= 2) {
    NetworkingNote note{NetworkingNote::Kind::several_networks, {}, {}};
    for (const auto& [name, _] : endpoints->items()) note.networks.push_back(name);
    std::sort(note.networks.begin(), note.networks.end());
    return note;
  }
  auto only = endpoints->begin();
  for (const char* key : endpoint_settings) {
    if (const auto* v = json::member(only.value(), key); v && has_content(*v)) {
      return NetworkingNote{NetworkingNote::Kind::endpoint_setting, {only.key()}, key};
    }
  }
  return std::nullopt;
}

}  // namespace pemrow::recreate
