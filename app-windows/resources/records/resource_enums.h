#pragma once
// The resources pages' closed sets of names: written into their views, and the sort, filters and
// prune target also read from command arguments.

#include "core/json/json.h"

namespace pemrow {

enum class ResourceSort { name, size, created };
constexpr auto describe(json::Tag<ResourceSort>) { return json::enumeration<ResourceSort>("name", "size", "created"); }

enum class ResourceFilter { all, in_use, unused, dangling };
constexpr auto describe(json::Tag<ResourceFilter>) {
  return json::enumeration<ResourceFilter>("all", "in_use", "unused", "dangling");
}

enum class PortsFilter { all, exposed };
constexpr auto describe(json::Tag<PortsFilter>) { return json::enumeration<PortsFilter>("all", "exposed"); }

enum class PruneKind { images, volumes, networks };
constexpr auto describe(json::Tag<PruneKind>) {
  return json::enumeration<PruneKind>("images", "volumes", "networks");
}

namespace resources {

// The image pull sheet's state; not the machine's phase.
enum class Phase { idle, pulling, done, failed, cancelled };
constexpr auto describe(json::Tag<Phase>) {
  return json::enumeration<Phase>("idle", "pulling", "done", "failed", "cancelled");
}

}  // namespace resources
}  // namespace pemrow
