/*
 * Turns one engine event into flags for the lists to fetch again, and merges flags so that several
 * events can share one refresh.
 */
#include "app-windows/resources/resource_events.h"

#include <string>

#include "core/json/member.h"

namespace pemrow::resources {

// Flags are only added, so the order of merging does not matter. A new flag needs its own line
// here or merging loses it.
TouchedLists& TouchedLists::operator|=(const TouchedLists& other) {
  images |= other.images;
  volumes |= other.volumes;
  networks |= other.networks;
  containers |= other.containers;
  disk |= other.disk;
  return *this;
}

namespace {

// A missing or non-string member reads as empty text, so a `Type` of 7 matches no branch below.
std::string text_member(const nlohmann::json& event, const char* name) {
  const nlohmann::json* found = json::member(event, name);
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

TouchedLists classify_resource_event(const nlohmann::json& event) {
  std::string type = text_member(event, "Type");
  std::string action = text_member(event, "Action");
  TouchedLists touched;
  if (type == "image") {
    touched.images = touched.disk = true;
  } else if (type == "volume") {
    touched.volumes = touched.disk = true;
  } else if (type == "network") {
    touched.networks = true;
    touched.containers = action == "connect" || action == "disconnect";
  } else if (type == "container" && !action.starts_with("exec_")) {
    touched.containers = true;
    touched.disk = action == "create" || action == "destroy";
  }
  return touched;
}

}  // namespace pemrow::resources
