#pragma once
// The bridges of the engine's networks live in the host's kernel, not in the engine's folder: a
// machine whose engine stopped would leave them behind, each keeping its name and subnet taken
// from every later engine on the host (a later network of the same name then fails to start a
// container). A machine that stops takes them with it, as a virtual machine's networks go with it.

#include <filesystem>
#include <string>
#include <vector>

namespace pemrow::standin {

// The bridge names that the network definitions in `network_dir` (one CNI list per network)
// name, in the order of the files' names; the default network's is not among them.
std::vector<std::string> engine_bridge_names(const std::filesystem::path& network_dir);

// Deletes each of those bridges that no interface is attached to any longer. One that still has
// ports serves another engine's network of the same bridge name, and stays.
void release_engine_bridges(const std::filesystem::path& network_dir);

}  // namespace pemrow::standin
