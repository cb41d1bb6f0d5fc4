#pragma once
// The resources pages' reading of one container list item: lenient where the hub's list is
// strict, an element that does not read is skipped and the others still count.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app-windows/model/records/container_summary.h"

namespace pemrow {

struct ResourceContainer {
  ContainerSummary summary;
  std::string id;
  std::string image_id;
  std::vector<std::string> volumes;   // names of the mounted named volumes, repeats kept
  std::vector<std::string> networks;  // NetworkSettings.Networks names, in byte order

  // None when the element does not read as a ContainerSummary.
  static std::optional<ResourceContainer> from_value(const nlohmann::json& element);
};

}  // namespace pemrow
