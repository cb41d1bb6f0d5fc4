#pragma once
// Which lists an engine event touches, so that a burst of events refreshes only those lists.

#include <nlohmann/json.hpp>

namespace pemrow::resources {

struct TouchedLists {
  bool images = false, volumes = false, networks = false, containers = false, disk = false;

  TouchedLists& operator|=(const TouchedLists& other);
  bool operator==(const TouchedLists&) const = default;
  static TouchedLists all() { return {true, true, true, true, true}; }
};

// From the event's `Type` and `Action`: an image or a volume touches its list and the disk;
// a network its list (and the containers when one joins or leaves); a container the containers
// (and the disk when it is made or destroyed), except its exec events; anything else nothing.
TouchedLists classify_resource_event(const nlohmann::json& event);

}  // namespace pemrow::resources
