/*
 * Turns one parsed item of the engine's container list into a ResourceContainer: the typed record
 * gives the ids and volume names, the raw JSON gives the network names.
 */
#include "app-windows/resources/records/resource_container.h"

#include "core/json/value.h"

namespace pemrow {

std::optional<ResourceContainer> ResourceContainer::from_value(const nlohmann::json& element) {
  auto summary = json::read_value<ContainerSummary>(element);
  if (!summary) return std::nullopt;
  // The summary is moved from here, so the lines below read out.summary.
  ResourceContainer out{.summary = std::move(*summary)};
  out.id = out.summary.id;
  out.image_id = out.summary.image_id;
  for (const Mount& mount : out.summary.mounts)
    if (mount.type == "volume" && mount.name) out.volumes.push_back(*mount.name);
  // A record can also be read from an array, so the element need not be an object. Missing or
  // oddly typed network settings leave the list empty and do not refuse the container.
  if (element.is_object()) {
    auto settings = element.find("NetworkSettings");
    if (settings != element.end() && settings->is_object()) {
      auto networks = settings->find("Networks");
      if (networks != settings->end() && networks->is_object())
        for (const auto& [name, value] : networks->items()) out.networks.push_back(name);
    }
  }
  return out;
}


}  // namespace pemrow
