#pragma once
// The storage of a re-created container: the same bind mounts, named volumes and anonymous
// volumes (attached again by their names) as the old one; and, for a container that a re-create
// made and must remove again, the volumes that only that container got.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::recreate {

// One usable element of an inspect document's `Mounts`.
struct MountEntry {
  std::string destination;  // trimmed of trailing "/"
  std::string source;       // host path of a bind, name of a volume
  bool is_volume = false;
  bool read_only = false;   // `RW` is false
};

// A container path without its trailing "/" characters; a path of "/" only stays whole.
std::string_view trim_destination(std::string_view path);

struct ParsedBind {
  std::optional<std::string_view> source;  // none: an anonymous volume
  std::string_view destination;            // as written, not trimmed
};
// Splits "source:destination[:options]", "destination" or "destination:options"; a leading drive
// prefix ("C:\" or "C:/") is part of the source.
ParsedBind parse_bind(std::string_view bind);

std::optional<MountEntry> mount_entry(const nlohmann::json& element);
std::vector<MountEntry> mount_entries(const nlohmann::json& inspect);

// Rewrites the copied host configuration so that it states every mount of the inspected
// container: anonymous binds and volume mounts without a source get their volume's name; mounts
// the configuration does not cover (image volumes among them) are appended to `Binds`;
// `VolumesFrom` goes.
void recreate_mounts(const nlohmann::json& inspect, nlohmann::json& host_config);

// The volumes to delete with the removed container: its volumes that the kept (old) container
// does not use and the body does not name, each once, in the order of its mounts.
std::vector<std::string> host_config_mounts(const nlohmann::json& removed, const nlohmann::json& kept,
                                            const nlohmann::json& body);

}  // namespace pemrow::recreate
