#pragma once
// The bridges of the engine's networks live in the host's kernel, not in the engine's folder: a
// machine whose engine stopped would leave them behind, each keeping its name and subnet taken
// from every later engine on the host (a later network of the same name then fails to start a
// container). A machine that stops takes them with it, as a virtual machine's networks go with it.

#include <filesystem>

namespace pemrow::standin {

// Deletes each bridge that the engine's network definitions in `network_dir` name and that no
// interface is attached to any longer. One that still has ports serves another engine's network
// of the same bridge name, and stays; so does the default network's.
void release_engine_bridges(const std::filesystem::path& network_dir);

}  // namespace pemrow::standin
