#pragma once
// The change watch of each watched folder, kept on the folder's node of the known map: a watched
// path is not stored a second time, and a move of the folder carries its watch along. A watched
// folder keeps its node, recorded or not, until its watch is forgotten or a rename replaces it; a
// rename over it puts its descriptor in dropped_watches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pemrow-sync/known/known_map.h"

namespace pemrow::sync {

// The bit of a node's bits that marks its folder watched; the entry's bits are all below it.
inline constexpr std::uint16_t NODE_WATCHED = 1u << 15;

void known_watch(KnownMap& map, std::string_view dir, int wd);
bool known_watched(const KnownMap& map, std::string_view dir);
// The folder's watch descriptor, if it has one.
std::optional<int> known_watch_of(const KnownMap& map, std::string_view dir);
// Whether the root and every folder on the way to `dir` are watched.
bool known_watched_along(const KnownMap& map, std::string_view dir);
std::optional<std::string> known_watch_path(const KnownMap& map, int wd);
// The kernel dropped the watch.
void known_unwatch(KnownMap& map, int wd);
// Forgets the watches of `dir` and of every folder below it ("" is the root alone); returns their
// descriptors, with those dropped since the last call.
std::vector<int> known_forget_watches(KnownMap& map, std::string_view dir);
// The descriptors dropped with their folders since the last call.
std::vector<int> known_take_dropped_watches(KnownMap& map);
std::size_t known_watch_count(const KnownMap& map);

// Forgets the node's watch, leaving the node where it is; returns the descriptor.
int unwatch_node(KnownMap& map, std::uint32_t node);

}  // namespace pemrow::sync
