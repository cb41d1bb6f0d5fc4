/*
 * Records entries by path in a tree of nodes, with side tables keyed by node number for what does
 * not fit a node: link targets, big sizes, marks and watches. A node may exist without a record,
 * because it is watched or because something below it is needed; known_prune frees nodes that have
 * neither reason left. Freeing a watched node adds its watch to dropped_watches. Renames normally
 * move the node itself, so that everything keyed by its number goes along.
 */
#include "pemrow-sync/known/known_map.h"

#include <algorithm>

#include "pemrow-sync/known/known_watches.h"

namespace pemrow::sync {
namespace {

constexpr std::uint16_t MODE_BITS = 07777;
// The kind takes bits 12 and 13, between the mode's twelve bits and RECORDED at bit 14.
constexpr std::uint16_t KIND_SHIFT = 12;
constexpr std::uint16_t RECORDED = 1u << 14;
constexpr std::uint32_t BIG_SIZE = 0xFFFFFFFF;
// The watch's bit shares the node's bits with the entry's.
static_assert((MODE_BITS | 3u << KIND_SHIFT | RECORDED) < NODE_WATCHED);

void unmark(KnownMap& m, std::uint32_t n) {
  // The mark vectors grow only when a mark is set, so they may be shorter than the node list; a
  // number past their end is unmarked.
  if (n < m.supervisors.size()) m.supervisors[n] = false;
  if (n < m.reported.size()) m.reported[n] = false;
}

void set_mark(KnownMap& m, std::vector<bool>& marks, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  // Marks belong to records: a path that is unknown, or is just a bare node on the way to others,
  // is left unmarked.
  if (n == NO_NODE || !(m.tree.nodes[n].bits & RECORDED)) return;
  if (n >= marks.size()) marks.resize(m.tree.nodes.size());
  marks[n] = true;
}

bool has_mark(const KnownMap& m, const std::vector<bool>& marks, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  return n != NO_NODE && n < marks.size() && marks[n];
}

// Takes away the record and all that hangs on it, but leaves the node and its watch in place. The
// bit is tested so that a second call does not lower the count again.
void unrecord(KnownMap& m, std::uint32_t n) {
  unmark(m, n);
  if (m.tree.nodes[n].bits & RECORDED) {
    m.tree.nodes[n].bits &= ~RECORDED;
    --m.recorded;
  }
  m.targets.erase(n);
  m.big_sizes.erase(n);
}

void free_node(KnownMap& m, std::uint32_t n) {
  unrecord(m, n);
  // The watch and the side tables are dealt with before the node goes, so that nothing keyed by n
  // outlives it.
  if (m.tree.nodes[n].bits & NODE_WATCHED) m.dropped_watches.push_back(unwatch_node(m, n));
  tree_free(m.tree, n);
}

// Unrecords everything below n; watched folders keep their nodes, and so their watches.
void unrecord_descendants(KnownMap& m, std::uint32_t n) {
  // Collected first, since freeing nodes during the walk would change the links it follows.
  std::vector<std::uint32_t> below;
  each_below_post_order(m.tree, n, [&](std::uint32_t d) { below.push_back(d); });
  for (std::uint32_t d : below) {
    unrecord(m, d);
    // Children come before their folder in this order, so a folder emptied by the loop can be
    // freed at its own turn.
    if (!(m.tree.nodes[d].bits & NODE_WATCHED) && m.tree.nodes[d].first_child == NO_NODE) free_node(m, d);
  }
}

EntryKind kind_of(const KnownNode& node) { return static_cast<EntryKind>((node.bits >> KIND_SHIFT) & 3); }

void record(KnownMap& m, std::uint32_t n, const KnownEntry& e) {
  // A new record clears both marks, so a caller that wants one must set it after the insert.
  unmark(m, n);
  KnownNode& node = m.tree.nodes[n];
  if (!(node.bits & RECORDED)) ++m.recorded;
  // The watched bit is carried over, as replacing an entry does not end its folder's watch.
  node.bits = static_cast<std::uint16_t>((node.bits & NODE_WATCHED) | RECORDED |
                                         (static_cast<unsigned>(e.kind) & 3) << KIND_SHIFT | (e.mode & MODE_BITS));
  // The time is split through an unsigned value, so negative times survive: -1 becomes two halves
  // of 0xFFFFFFFF, which known_get joins to -1 again.
  auto mtime = static_cast<std::uint64_t>(e.mtime_ns);
  node.mtime_low = static_cast<std::uint32_t>(mtime);
  node.mtime_high = static_cast<std::uint32_t>(mtime >> 32);
  // A size of 0xFFFFFFFF itself goes to big_sizes too, so that this value in a node always means a
  // look there.
  if (e.size < BIG_SIZE) {
    node.size = static_cast<std::uint32_t>(e.size);
    m.big_sizes.erase(n);
  } else {
    node.size = BIG_SIZE;
    m.big_sizes[n] = e.size;
  }
  // The erase matters when a link is replaced by an entry without a target: the old text would
  // otherwise read back with it.
  if (e.target.empty()) m.targets.erase(n);
  else m.targets[n] = e.target;
}

bool below(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Frees the path's node and everything below it, watched or not.
void free_subtree(KnownMap& m, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  if (n == NO_NODE) return;
  std::vector<std::uint32_t> doomed;
  each_below_post_order(m.tree, n, [&](std::uint32_t d) { doomed.push_back(d); });
  doomed.push_back(n);
  // Read before the loop, which frees n as its last node.
  std::uint32_t parent = m.tree.nodes[n].parent;
  for (std::uint32_t d : doomed) free_node(m, d);
  known_prune(m, parent);
}

}  // namespace

void known_clear(KnownMap& m) {
  tree_clear(m.tree);
  m.recorded = 0;
  m.targets.clear();
  m.big_sizes.clear();
  id_clear(m.node_of_watch);
  id_clear(m.watch_of_node);
  // Watches still waiting in dropped_watches are forgotten as well; a caller that needs them must
  // take them before clearing.
  m.dropped_watches.clear();
  m.supervisors.clear();
  m.reported.clear();
}

void known_insert(KnownMap& m, std::string_view path, const KnownEntry& entry) {
  // The root is not recorded, and a path that tree_fits refuses is dropped without a word:
  // known_get then finds nothing there.
  if (path.empty() || !tree_fits(path)) return;
  record(m, tree_ensure(m.tree, path), entry);
}

std::optional<KnownEntry> known_get(const KnownMap& m, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  if (n == NO_NODE || !(m.tree.nodes[n].bits & RECORDED)) return std::nullopt;
  const KnownNode& node = m.tree.nodes[n];
  auto mtime = static_cast<std::int64_t>(std::uint64_t{node.mtime_high} << 32 | node.mtime_low);
  std::uint64_t size = node.size;
  if (size == BIG_SIZE) size = m.big_sizes.at(n);
  KnownEntry entry{kind_of(node), static_cast<std::uint32_t>(node.bits & MODE_BITS), mtime, size, {}};
  if (auto t = m.targets.find(n); t != m.targets.end()) entry.target = t->second;
  return entry;
}

void known_set_mode(KnownMap& m, std::string_view path, std::uint32_t mode) {
  std::uint32_t n = tree_find(m.tree, path);
  if (n == NO_NODE || !(m.tree.nodes[n].bits & RECORDED)) return;
  // Only the mode bits change. Unlike a new insert, this keeps both marks.
  m.tree.nodes[n].bits = static_cast<std::uint16_t>((m.tree.nodes[n].bits & ~MODE_BITS) | (mode & MODE_BITS));
}

void known_mark_supervisors(KnownMap& m, std::string_view path) { set_mark(m, m.supervisors, path); }

bool known_is_supervisors(const KnownMap& m, std::string_view path) { return has_mark(m, m.supervisors, path); }

void known_mark_reported(KnownMap& m, std::string_view path) { set_mark(m, m.reported, path); }

bool known_is_reported(const KnownMap& m, std::string_view path) { return has_mark(m, m.reported, path); }

void known_acknowledge(KnownMap& m, std::string_view path) {
  // Every request's answer acknowledges its path: with no report marked (a first copy), no lookup.
  if (m.reported.empty()) return;
  std::uint32_t n = tree_find(m.tree, path);
  if (n != NO_NODE && n < m.reported.size()) m.reported[n] = false;
}

void known_remove_subtree(KnownMap& m, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  if (n == NO_NODE) return;
  // Descendants go first, so that the node may be childless when known_prune looks at it. Watched
  // nodes stay, without a record, and so do the folders leading to them.
  unrecord_descendants(m, n);
  unrecord(m, n);
  known_prune(m, n);
}

void known_rename(KnownMap& m, std::string_view from, std::string_view to) {
  if (from == to) return;
  // A node cannot be attached below itself. Renaming "a" to "a/b" turns the entry "a/x" into
  // "a/b/x".
  if (below(to, from)) {
    // Into its own subtree: move entry by entry.
    std::vector<std::pair<std::string, KnownEntry>> moves;
    std::uint32_t f = tree_find(m.tree, from);
    if (f != NO_NODE) {
      if (auto e = known_get(m, from)) moves.push_back({std::string(to), *e});
      std::vector<std::uint32_t> below_from;
      each_below_post_order(m.tree, f, [&](std::uint32_t d) { below_from.push_back(d); });
      for (std::uint32_t d : below_from) {
        if (!(m.tree.nodes[d].bits & RECORDED)) continue;
        std::string old = tree_path(m.tree, d);
        moves.push_back({std::string(to) + old.substr(from.size()), *known_get(m, old)});
      }
    }
    // The copies in `moves` are complete by now. The entries come back as new records, without
    // marks, and watches stay with the nodes they were on.
    known_remove_subtree(m, from);
    known_remove_subtree(m, to);
    for (const auto& [path, entry] : moves) known_insert(m, path, entry);
    return;
  }
  std::uint32_t f = tree_find(m.tree, from);
  if (f != NO_NODE) {
    std::uint32_t old_parent = m.tree.nodes[f].parent;
    // Detached before the target is freed, because the target may be a folder above it: renaming
    // "a/b" to "a" would otherwise free the moved node too.
    tree_detach(m.tree, f);
    known_prune(m, old_parent);
  }
  free_subtree(m, to);
  // Even when the source is unknown, what was recorded at the target is gone, since the rename
  // replaced it.
  if (f == NO_NODE) return;
  // The parent is looked up only now, as freeing the target may have pruned it. The node keeps its
  // number, and with it its marks, target, size and watch.
  tree_attach(m.tree, f, tree_ensure(m.tree, parent_of(to)), base_name(to));
}

std::size_t known_size(const KnownMap& m) { return m.recorded; }

std::size_t known_capacity(const KnownMap& m) {
  return tree_capacity(m.tree) +
         (m.node_of_watch.slots.capacity() + m.watch_of_node.slots.capacity()) * sizeof(IdTable::Slot) +
         (m.supervisors.capacity() + m.reported.capacity()) / 8;
}

// Frees n and then each folder above it that is left without a record, a watch or children,
// stopping at the root, node 0. If "a/b/c" loses its record and "a" and "a/b" are bare, all three
// go.
void known_prune(KnownMap& m, std::uint32_t n) {
  while (n != 0 && !(m.tree.nodes[n].bits & (RECORDED | NODE_WATCHED)) && m.tree.nodes[n].first_child == NO_NODE) {
    std::uint32_t parent = m.tree.nodes[n].parent;
    free_node(m, n);
    n = parent;
  }
}

std::vector<KnownPath> known_paths(const KnownMap& m) {
  std::vector<KnownPath> out;
  out.reserve(m.recorded);
  each_below_post_order(m.tree, 0, [&](std::uint32_t n) {
    // Nodes kept just for a watch or for something below them are left out.
    if (m.tree.nodes[n].bits & RECORDED) out.push_back({tree_path(m.tree, n), kind_of(m.tree.nodes[n])});
  });
  std::sort(out.begin(), out.end(), [](const KnownPath& a, const KnownPath& b) { return a.path < b.path; });
  return out;
}

std::vector<KnownPath> known_paths_below(const KnownMap& m, std::string_view dir) {
  std::vector<KnownPath> out;
  std::uint32_t d = dir.empty() ? 0 : tree_find(m.tree, dir);
  if (d == NO_NODE) return out;
  each_below_post_order(m.tree, d, [&](std::uint32_t n) {
    // The folder itself is excluded, even when it is recorded.
    if (n != d && (m.tree.nodes[n].bits & RECORDED)) out.push_back({tree_path(m.tree, n), kind_of(m.tree.nodes[n])});
  });
  std::sort(out.begin(), out.end(), [](const KnownPath& a, const KnownPath& b) { return a.path < b.path; });
  return out;
}

std::vector<std::string> missing_known_paths(const KnownMap& m, const std::unordered_set<std::string>& seen) {
  std::vector<std::string> out;
  for (auto& known : known_paths(m))
    if (!seen.contains(known.path)) out.push_back(std::move(known.path));
  return out;
}

std::vector<std::string> missing_known_children(const KnownMap& m, std::string_view dir,
                                                const std::unordered_set<std::string>& listed) {
  // Looks at direct children only, and `listed` must hold whole paths, not bare names. With
  // "a/b/c" recorded but "a/b" not, asking for "a" does not report "a/b".
  std::uint32_t d = dir.empty() ? 0 : tree_find(m.tree, dir);
  std::vector<std::string> out;
  if (d == NO_NODE) return out;
  for (std::uint32_t c = m.tree.nodes[d].first_child; c != NO_NODE; c = m.tree.nodes[c].next_sibling) {
    if (!(m.tree.nodes[c].bits & RECORDED)) continue;
    std::string_view name = tree_name(m.tree, c);
    std::string path = dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
    if (!listed.contains(path)) out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pemrow::sync
