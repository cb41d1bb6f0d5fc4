#include "pemrow-sync/known/known_map.h"

#include <algorithm>

namespace pemrow::sync {
namespace {

constexpr std::uint16_t MODE_BITS = 07777;
constexpr std::uint16_t KIND_SHIFT = 12;
constexpr std::uint16_t RECORDED = 1u << 14;
constexpr std::uint16_t WATCHED = 1u << 15;
constexpr std::uint32_t BIG_SIZE = 0xFFFFFFFF;

void unrecord(KnownMap& m, std::uint32_t n) {
  if (m.tree.nodes[n].bits & RECORDED) {
    m.tree.nodes[n].bits &= ~RECORDED;
    --m.recorded;
  }
  m.targets.erase(n);
  m.big_sizes.erase(n);
}

// Forgets the node's watch; returns its descriptor.
int unwatch_node(KnownMap& m, std::uint32_t n) {
  int wd = static_cast<int>(*id_find(m.watch_of_node, n));
  id_erase(m.watch_of_node, n);
  id_erase(m.node_of_watch, static_cast<std::uint32_t>(wd));
  m.tree.nodes[n].bits &= ~WATCHED;
  return wd;
}

void free_node(KnownMap& m, std::uint32_t n) {
  unrecord(m, n);
  if (m.tree.nodes[n].bits & WATCHED) m.dropped_watches.push_back(unwatch_node(m, n));
  tree_free(m.tree, n);
}

// Unrecords everything below n; watched folders keep their nodes, and so their watches.
void unrecord_descendants(KnownMap& m, std::uint32_t n) {
  std::vector<std::uint32_t> below;
  each_below_post_order(m.tree, n, [&](std::uint32_t d) { below.push_back(d); });
  for (std::uint32_t d : below) {
    unrecord(m, d);
    if (!(m.tree.nodes[d].bits & WATCHED) && m.tree.nodes[d].first_child == NO_NODE) free_node(m, d);
  }
}

// Drops nodes that only stood for a folder of recorded paths once nothing is recorded below them,
// unless the folder is watched.
void prune(KnownMap& m, std::uint32_t n) {
  while (n != 0 && !(m.tree.nodes[n].bits & (RECORDED | WATCHED)) && m.tree.nodes[n].first_child == NO_NODE) {
    std::uint32_t parent = m.tree.nodes[n].parent;
    free_node(m, n);
    n = parent;
  }
}

EntryKind kind_of(const KnownNode& node) { return static_cast<EntryKind>((node.bits >> KIND_SHIFT) & 3); }

void record(KnownMap& m, std::uint32_t n, const KnownEntry& e) {
  KnownNode& node = m.tree.nodes[n];
  if (!(node.bits & RECORDED)) ++m.recorded;
  node.bits = static_cast<std::uint16_t>((node.bits & WATCHED) | RECORDED |
                                         (static_cast<unsigned>(e.kind) & 3) << KIND_SHIFT | (e.mode & MODE_BITS));
  auto mtime = static_cast<std::uint64_t>(e.mtime_ns);
  node.mtime_low = static_cast<std::uint32_t>(mtime);
  node.mtime_high = static_cast<std::uint32_t>(mtime >> 32);
  if (e.size < BIG_SIZE) {
    node.size = static_cast<std::uint32_t>(e.size);
    m.big_sizes.erase(n);
  } else {
    node.size = BIG_SIZE;
    m.big_sizes[n] = e.size;
  }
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
  std::uint32_t parent = m.tree.nodes[n].parent;
  for (std::uint32_t d : doomed) free_node(m, d);
  prune(m, parent);
}

}  // namespace

void known_clear(KnownMap& m) {
  tree_clear(m.tree);
  m.recorded = 0;
  m.targets.clear();
  m.big_sizes.clear();
  id_clear(m.node_of_watch);
  id_clear(m.watch_of_node);
  m.dropped_watches.clear();
}

void known_insert(KnownMap& m, std::string_view path, const KnownEntry& entry) {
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
  m.tree.nodes[n].bits = static_cast<std::uint16_t>((m.tree.nodes[n].bits & ~MODE_BITS) | (mode & MODE_BITS));
}

void known_remove_subtree(KnownMap& m, std::string_view path) {
  std::uint32_t n = tree_find(m.tree, path);
  if (n == NO_NODE) return;
  unrecord_descendants(m, n);
  unrecord(m, n);
  prune(m, n);
}

void known_rename(KnownMap& m, std::string_view from, std::string_view to) {
  if (from == to) return;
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
    known_remove_subtree(m, from);
    known_remove_subtree(m, to);
    for (const auto& [path, entry] : moves) known_insert(m, path, entry);
    return;
  }
  std::uint32_t f = tree_find(m.tree, from);
  if (f != NO_NODE) {
    std::uint32_t old_parent = m.tree.nodes[f].parent;
    tree_detach(m.tree, f);
    prune(m, old_parent);
  }
  free_subtree(m, to);
  if (f == NO_NODE) return;
  tree_attach(m.tree, f, tree_ensure(m.tree, parent_of(to)), base_name(to));
}

std::size_t known_size(const KnownMap& m) { return m.recorded; }

std::size_t known_capacity(const KnownMap& m) {
  return tree_capacity(m.tree) +
         (m.node_of_watch.slots.capacity() + m.watch_of_node.slots.capacity()) * sizeof(IdTable::Slot);
}

void known_watch(KnownMap& m, std::string_view dir, int wd) {
  if (!dir.empty() && !tree_fits(dir)) return;
  std::uint32_t n = tree_ensure(m.tree, dir);
  if (m.tree.nodes[n].bits & WATCHED) unwatch_node(m, n);
  // The kernel hands out the same descriptor for a folder it already watches under another path.
  std::uint32_t earlier = NO_NODE;
  if (auto other = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd))) {
    earlier = *other;
    unwatch_node(m, earlier);
  }
  id_set(m.node_of_watch, static_cast<std::uint32_t>(wd), n);
  id_set(m.watch_of_node, n, static_cast<std::uint32_t>(wd));
  m.tree.nodes[n].bits |= WATCHED;
  // Only now, so that the pruning cannot take the newly watched node's folders.
  if (earlier != NO_NODE) prune(m, earlier);
}

bool known_watched(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : tree_find(m.tree, dir);
  return n != NO_NODE && (m.tree.nodes[n].bits & WATCHED);
}

std::optional<int> known_watch_of(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : tree_find(m.tree, dir);
  if (n == NO_NODE || !(m.tree.nodes[n].bits & WATCHED)) return std::nullopt;
  auto wd = id_find(m.watch_of_node, n);
  if (!wd) return std::nullopt;
  return static_cast<int>(*wd);
}

bool known_watched_along(const KnownMap& m, std::string_view dir) {
  if (!(m.tree.nodes[0].bits & WATCHED)) return false;
  if (dir.empty()) return true;
  std::uint32_t n = 0;
  return each_component(dir, [&](std::string_view part) {
    n = tree_child(m.tree, n, part);
    return n != NO_NODE && (m.tree.nodes[n].bits & WATCHED);
  });
}

std::optional<std::string> known_watch_path(const KnownMap& m, int wd) {
  auto n = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd));
  if (!n) return std::nullopt;
  return tree_path(m.tree, *n);
}

void known_unwatch(KnownMap& m, int wd) {
  auto n = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd));
  if (!n) return;
  unwatch_node(m, *n);
  prune(m, *n);
}

std::vector<int> known_take_dropped_watches(KnownMap& m) {
  std::vector<int> gone = std::move(m.dropped_watches);
  m.dropped_watches.clear();
  return gone;
}

std::vector<int> known_forget_watches(KnownMap& m, std::string_view dir) {
  std::vector<int> gone = known_take_dropped_watches(m);
  std::uint32_t n = dir.empty() ? 0 : tree_find(m.tree, dir);
  if (n == NO_NODE) return gone;
  // Children before their folder, so that each prune stops at a folder still to be visited.
  std::vector<std::uint32_t> watched;
  if (!dir.empty())
    each_below_post_order(m.tree, n, [&](std::uint32_t d) {
      if (m.tree.nodes[d].bits & WATCHED) watched.push_back(d);
    });
  if (m.tree.nodes[n].bits & WATCHED) watched.push_back(n);
  for (std::uint32_t w : watched) {
    gone.push_back(unwatch_node(m, w));
    prune(m, w);
  }
  return gone;
}

std::size_t known_watch_count(const KnownMap& m) { return m.node_of_watch.used; }

std::vector<KnownPath> known_paths(const KnownMap& m) {
  std::vector<KnownPath> out;
  out.reserve(m.recorded);
  each_below_post_order(m.tree, 0, [&](std::uint32_t n) {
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
