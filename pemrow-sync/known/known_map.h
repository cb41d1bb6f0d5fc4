#pragma once
// What the agent and the supervisor agree each path of the served tree was when they last agreed,
// kept on the paths' nodes of a name tree. A node costs 36 bytes plus its own name and one slot of
// the tree's (parent, name) index; a node's bits hold the entry's mode (12 bits) and kind (2 bits)
// and whether it is recorded, and, in the top bit, whether the folder is watched.
//
// The map also holds the change watch of each watched folder, on the folder's node
// (known_watches.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/sync/proto/frame.h"
#include "pemrow-sync/known/id_table.h"
#include "pemrow-sync/known/name_tree.h"

namespace pemrow::sync {

struct KnownEntry {
  EntryKind kind = EntryKind::file;
  std::uint32_t mode = 0;       // permission bits, masked with 0o7777
  std::int64_t mtime_ns = 0;    // 0 where the recorder had none
  std::uint64_t size = 0;       // 0 for directories and links
  std::string target;           // link target; empty otherwise
  bool operator==(const KnownEntry&) const = default;
};

struct KnownMap {
  NameTree tree;  // its root is the served root, never recorded
  std::size_t recorded = 0;
  std::unordered_map<std::uint32_t, std::string> targets;  // only links with a target
  // Sizes from 0xFFFFFFFF up; the node's own size is then 0xFFFFFFFF.
  std::unordered_map<std::uint32_t, std::uint64_t> big_sizes;
  IdTable node_of_watch;  // watch descriptor -> node
  IdTable watch_of_node;  // node -> watch descriptor
  std::vector<int> dropped_watches;  // of folders removed from the map, for the kernel to forget
  // By node: the entry is a file the supervisor put, as it put it. One bit an entry, as most are not.
  std::vector<bool> supervisors;
  // By node: the record is the agent's report of the container's change, which no request has
  // named since (see known_mark_reported).
  std::vector<bool> reported;
};

void known_insert(KnownMap& map, std::string_view path, const KnownEntry& entry);
std::optional<KnownEntry> known_get(const KnownMap& map, std::string_view path);
void known_set_mode(KnownMap& map, std::string_view path, std::uint32_t mode);
// Marks the recorded entry as the supervisor's own, a file its request put: the supervisor holds
// it, whatever reports it has yet to read. The path's next record or its removal unmarks it; a
// move carries the mark along.
void known_mark_supervisors(KnownMap& map, std::string_view path);
bool known_is_supervisors(const KnownMap& map, std::string_view path);
// Marks the recorded entry as the agent's report of the container's change. Requests come without
// a word of which reports the supervisor had read when it sent them: until a request names the
// path, the supervisor may hold the entry as it stood before. The path's next record or its
// removal unmarks it, as does `known_acknowledge`; a move carries the mark along.
void known_mark_reported(KnownMap& map, std::string_view path);
bool known_is_reported(const KnownMap& map, std::string_view path);
void known_acknowledge(KnownMap& map, std::string_view path);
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
// Drops the node, then its folders, while each only stood for a folder of what has gone: nothing
// recorded at it or below it, and not watched.
void known_prune(KnownMap& map, std::uint32_t node);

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
