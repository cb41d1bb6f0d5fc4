#pragma once
// What the agent and the supervisor agree each path of the served tree was when they last agreed.
//
// Paths of a tree share their folders, so the map is a tree of names rather than a table of whole
// paths: each folder's name is stored once, whatever lies below it, and subtree removal and renames
// touch only the subtree. A node costs 36 bytes plus its own name and one slot of the (parent, name)
// index.
//
// The map also holds the change watch of each watched folder, on the folder's node: a watched path
// is not stored a second time, and a move of the folder carries its watch along.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/sync/proto/frame.h"
#include "pemrow-sync/known/id_table.h"

namespace pemrow::sync {

struct KnownEntry {
  EntryKind kind = EntryKind::file;
  std::uint32_t mode = 0;       // permission bits, masked with 0o7777
  std::int64_t mtime_ns = 0;    // 0 where the recorder had none
  std::uint64_t size = 0;       // 0 for directories and links
  std::string target;           // link target; empty otherwise
  bool operator==(const KnownEntry&) const = default;
};

struct KnownNode {
  std::uint32_t parent;
  std::uint32_t first_child;
  std::uint32_t next_sibling;  // also links the free list
  std::uint32_t prev_sibling;
  std::uint32_t name_offset;   // into KnownMap::names
  std::uint16_t name_length;
  std::uint16_t bits;          // mode (12 bits), kind (2 bits), recorded, watched
  // Sizes from 0xFFFFFFFF up are kept in KnownMap::big_sizes; the time is in two halves so that the
  // node needs no 8-byte alignment.
  std::uint32_t size;
  std::uint32_t mtime_low;
  std::uint32_t mtime_high;
};

struct KnownMap {
  std::vector<KnownNode> nodes;          // node 0 is the served root, never recorded
  std::string names;                     // every node's name, back to back
  std::size_t garbage_names = 0;         // bytes of names no live node uses
  std::vector<std::uint32_t> index;      // open addressing over (parent, name), linear probing
  std::size_t indexed = 0;
  std::uint32_t free_head;
  std::size_t recorded = 0;
  std::unordered_map<std::uint32_t, std::string> targets;  // only links with a target
  std::unordered_map<std::uint32_t, std::uint64_t> big_sizes;
  IdTable node_of_watch;  // watch descriptor -> node
  IdTable watch_of_node;  // node -> watch descriptor
  std::vector<int> dropped_watches;  // of folders removed from the map, for the kernel to forget

  KnownMap();
};

void known_insert(KnownMap& map, std::string_view path, const KnownEntry& entry);
std::optional<KnownEntry> known_get(const KnownMap& map, std::string_view path);
void known_set_mode(KnownMap& map, std::string_view path, std::uint32_t mode);
// Removes the path and everything recorded below it; watched folders stay watched.
void known_remove_subtree(KnownMap& map, std::string_view path);
// Moves the path and everything below it, watches included; whatever was recorded or watched at or
// below `to` is dropped.
void known_rename(KnownMap& map, std::string_view from, std::string_view to);
// Forgets every entry and every watch; the kernel's watches are left as they are.
void known_clear(KnownMap& map);
std::size_t known_size(const KnownMap& map);
// The bytes the map's own arrays hold, used or not; they change only when an array grows or is cleared.
std::size_t known_capacity(const KnownMap& map);

// Watches. A watched folder keeps its node, recorded or not, until its watch is forgotten or a rename
// replaces it; a rename over it puts its descriptor in dropped_watches.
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

struct KnownPath {
  std::string path;
  EntryKind kind;
};
// Every recorded path in byte order.
std::vector<KnownPath> known_paths(const KnownMap& map);
// The recorded paths strictly below the folder, in byte order.
std::vector<KnownPath> known_paths_below(const KnownMap& map, std::string_view dir);
// Recorded paths, in byte order, that the set does not hold.
std::vector<std::string> missing_known_paths(const KnownMap& map, const std::unordered_set<std::string>& seen);
// Recorded direct children of the directory ("" for the root), in byte order, that the set lacks.
std::vector<std::string> missing_known_children(const KnownMap& map, std::string_view dir,
                                                const std::unordered_set<std::string>& listed);

}  // namespace pemrow::sync
