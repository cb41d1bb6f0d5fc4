#include "pemrow-sync/known/known_map.h"

#include <algorithm>
#include <cstring>

namespace pemrow::sync {
namespace {

constexpr std::uint32_t NONE = 0xFFFFFFFF;
constexpr std::uint16_t MODE_BITS = 07777;
constexpr std::uint16_t KIND_SHIFT = 12;
constexpr std::uint16_t RECORDED = 1u << 14;
constexpr std::uint16_t WATCHED = 1u << 15;
constexpr std::uint32_t BIG_SIZE = 0xFFFFFFFF;
// Names are compacted once this much of the name store is no longer used.
constexpr std::size_t COMPACT_AFTER = 1 << 20;

std::string_view name_of(const KnownMap& m, std::uint32_t n) {
  return {m.names.data() + m.nodes[n].name_offset, m.nodes[n].name_length};
}

std::uint64_t hash_key(std::uint32_t parent, std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (parent * 0xFF51AFD7ED558CCDull) ^ name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t k;
    std::memcpy(&k, name.data() + i, 8);
    h = (h ^ (k * 0xC4CEB9FE1A85EC53ull)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, name.data() + i, name.size() - i);
  h = (h ^ (tail * 0xC4CEB9FE1A85EC53ull)) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

std::size_t home_slot(const KnownMap& m, std::uint32_t n) {
  return hash_key(m.nodes[n].parent, name_of(m, n)) & (m.index.size() - 1);
}

std::uint32_t index_find(const KnownMap& m, std::uint32_t parent, std::string_view name) {
  std::size_t mask = m.index.size() - 1;
  for (std::size_t s = hash_key(parent, name) & mask;; s = (s + 1) & mask) {
    std::uint32_t n = m.index[s];
    if (n == NONE) return NONE;
    if (m.nodes[n].parent == parent && name_of(m, n) == name) return n;
  }
}

void index_place(KnownMap& m, std::uint32_t n) {
  std::size_t mask = m.index.size() - 1;
  std::size_t s = home_slot(m, n);
  while (m.index[s] != NONE) s = (s + 1) & mask;
  m.index[s] = n;
}

void index_insert(KnownMap& m, std::uint32_t n) {
  if ((m.indexed + 1) * 4 > m.index.size() * 3) {
    std::vector<std::uint32_t> old = std::move(m.index);
    m.index.assign(old.size() * 2, NONE);
    for (std::uint32_t o : old)
      if (o != NONE) index_place(m, o);
  }
  index_place(m, n);
  ++m.indexed;
}

// Linear probing deletion by shifting later members of the run back, so no tombstones pile up.
void index_erase(KnownMap& m, std::uint32_t n) {
  std::size_t mask = m.index.size() - 1;
  std::size_t i = home_slot(m, n);
  while (m.index[i] != n) i = (i + 1) & mask;
  for (std::size_t j = (i + 1) & mask; m.index[j] != NONE; j = (j + 1) & mask) {
    std::size_t k = home_slot(m, m.index[j]);
    bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
    if (movable) {
      m.index[i] = m.index[j];
      i = j;
    }
  }
  m.index[i] = NONE;
  --m.indexed;
}

void set_name(KnownMap& m, std::uint32_t n, std::string_view name) {
  m.nodes[n].name_offset = static_cast<std::uint32_t>(m.names.size());
  m.nodes[n].name_length = static_cast<std::uint16_t>(name.size());
  m.names.append(name);
}

void link_child(KnownMap& m, std::uint32_t parent, std::uint32_t n) {
  KnownNode& node = m.nodes[n];
  node.parent = parent;
  node.prev_sibling = NONE;
  node.next_sibling = m.nodes[parent].first_child;
  if (node.next_sibling != NONE) m.nodes[node.next_sibling].prev_sibling = n;
  m.nodes[parent].first_child = n;
}

void unlink_child(KnownMap& m, std::uint32_t n) {
  KnownNode& node = m.nodes[n];
  if (node.prev_sibling != NONE) m.nodes[node.prev_sibling].next_sibling = node.next_sibling;
  else m.nodes[node.parent].first_child = node.next_sibling;
  if (node.next_sibling != NONE) m.nodes[node.next_sibling].prev_sibling = node.prev_sibling;
}

// Free nodes have no parent; the root has none either but is never freed.
bool in_use(const KnownMap& m, std::uint32_t n) { return n == 0 || m.nodes[n].parent != NONE; }

void compact_names(KnownMap& m) {
  std::string fresh;
  fresh.reserve(m.names.size() - m.garbage_names);
  for (std::uint32_t n = 0; n < m.nodes.size(); ++n) {
    if (!in_use(m, n)) continue;
    KnownNode& node = m.nodes[n];
    std::uint32_t offset = static_cast<std::uint32_t>(fresh.size());
    fresh.append(m.names, node.name_offset, node.name_length);
    node.name_offset = offset;
  }
  m.names = std::move(fresh);
  m.garbage_names = 0;
}

void drop_name(KnownMap& m, std::uint32_t n) {
  m.garbage_names += m.nodes[n].name_length;
  if (m.garbage_names > COMPACT_AFTER && m.garbage_names * 2 > m.names.size()) compact_names(m);
}

std::uint32_t new_node(KnownMap& m, std::uint32_t parent, std::string_view name) {
  std::uint32_t n = m.free_head;
  if (n != NONE) {
    m.free_head = m.nodes[n].next_sibling;
  } else {
    n = static_cast<std::uint32_t>(m.nodes.size());
    m.nodes.push_back({});
  }
  m.nodes[n] = KnownNode{NONE, NONE, NONE, NONE, 0, 0, 0, 0, 0, 0};
  set_name(m, n, name);
  link_child(m, parent, n);
  index_insert(m, n);
  return n;
}

void unrecord(KnownMap& m, std::uint32_t n) {
  if (m.nodes[n].bits & RECORDED) {
    m.nodes[n].bits &= ~RECORDED;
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
  m.nodes[n].bits &= ~WATCHED;
  return wd;
}

void free_node(KnownMap& m, std::uint32_t n) {
  unrecord(m, n);
  if (m.nodes[n].bits & WATCHED) m.dropped_watches.push_back(unwatch_node(m, n));
  unlink_child(m, n);
  index_erase(m, n);
  drop_name(m, n);
  m.nodes[n].bits = 0;
  m.nodes[n].parent = NONE;
  m.nodes[n].next_sibling = m.free_head;
  m.free_head = n;
}

// Calls visit(node) for every node strictly below n, children before their parent.
template <class Visit>
void each_below_post_order(const KnownMap& m, std::uint32_t n, Visit visit) {
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::uint32_t c = m.nodes[n].first_child; c != NONE; c = m.nodes[c].next_sibling) stack.push_back({c, false});
  while (!stack.empty()) {
    auto [node, expanded] = stack.back();
    if (expanded) {
      stack.pop_back();
      visit(node);
      continue;
    }
    stack.back().second = true;
    for (std::uint32_t c = m.nodes[node].first_child; c != NONE; c = m.nodes[c].next_sibling) stack.push_back({c, false});
  }
}

// Unrecords everything below n; watched folders keep their nodes, and so their watches.
void unrecord_descendants(KnownMap& m, std::uint32_t n) {
  std::vector<std::uint32_t> below;
  each_below_post_order(m, n, [&](std::uint32_t d) { below.push_back(d); });
  for (std::uint32_t d : below) {
    unrecord(m, d);
    if (!(m.nodes[d].bits & WATCHED) && m.nodes[d].first_child == NONE) free_node(m, d);
  }
}

// Drops nodes that only stood for a folder of recorded paths once nothing is recorded below them,
// unless the folder is watched.
void prune(KnownMap& m, std::uint32_t n) {
  while (n != 0 && !(m.nodes[n].bits & (RECORDED | WATCHED)) && m.nodes[n].first_child == NONE) {
    std::uint32_t parent = m.nodes[n].parent;
    free_node(m, n);
    n = parent;
  }
}

template <class Step>
bool each_component(std::string_view path, Step step) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (!step(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::uint32_t find(const KnownMap& m, std::string_view path) {
  if (path.empty()) return NONE;
  std::uint32_t n = 0;
  bool found = each_component(path, [&](std::string_view part) {
    n = index_find(m, n, part);
    return n != NONE;
  });
  return found ? n : NONE;
}

std::uint32_t ensure(KnownMap& m, std::string_view path) {
  std::uint32_t n = 0;
  if (path.empty()) return n;
  each_component(path, [&](std::string_view part) {
    std::uint32_t child = index_find(m, n, part);
    n = child != NONE ? child : new_node(m, n, part);
    return true;
  });
  return n;
}

std::string full_path(const KnownMap& m, std::uint32_t n) {
  std::vector<std::uint32_t> chain;
  for (; n != 0; n = m.nodes[n].parent) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += name_of(m, *it);
  }
  return path;
}

EntryKind kind_of(const KnownNode& node) { return static_cast<EntryKind>((node.bits >> KIND_SHIFT) & 3); }

void record(KnownMap& m, std::uint32_t n, const KnownEntry& e) {
  KnownNode& node = m.nodes[n];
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

bool fits(std::string_view path) {
  // A name longer than any file system allows cannot stand in the tree.
  return each_component(path, [](std::string_view part) { return !part.empty() && part.size() <= 0xFFFF; });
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
  std::uint32_t n = find(m, path);
  if (n == NONE) return;
  std::vector<std::uint32_t> doomed;
  each_below_post_order(m, n, [&](std::uint32_t d) { doomed.push_back(d); });
  doomed.push_back(n);
  std::uint32_t parent = m.nodes[n].parent;
  for (std::uint32_t d : doomed) free_node(m, d);
  prune(m, parent);
}

}  // namespace

KnownMap::KnownMap() { known_clear(*this); }

void known_clear(KnownMap& m) {
  m.nodes.clear();
  m.nodes.shrink_to_fit();
  m.nodes.push_back(KnownNode{NONE, NONE, NONE, NONE, 0, 0, 0, 0, 0, 0});
  m.names.clear();
  m.names.shrink_to_fit();
  m.garbage_names = 0;
  m.index.assign(16, NONE);
  m.indexed = 0;
  m.free_head = NONE;
  m.recorded = 0;
  m.targets.clear();
  m.big_sizes.clear();
  id_clear(m.node_of_watch);
  id_clear(m.watch_of_node);
  m.dropped_watches.clear();
}

void known_insert(KnownMap& m, std::string_view path, const KnownEntry& entry) {
  if (path.empty() || !fits(path)) return;
  record(m, ensure(m, path), entry);
}

std::optional<KnownEntry> known_get(const KnownMap& m, std::string_view path) {
  std::uint32_t n = find(m, path);
  if (n == NONE || !(m.nodes[n].bits & RECORDED)) return std::nullopt;
  const KnownNode& node = m.nodes[n];
  auto mtime = static_cast<std::int64_t>(std::uint64_t{node.mtime_high} << 32 | node.mtime_low);
  std::uint64_t size = node.size;
  if (size == BIG_SIZE) size = m.big_sizes.at(n);
  KnownEntry entry{kind_of(node), static_cast<std::uint32_t>(node.bits & MODE_BITS), mtime, size, {}};
  if (auto t = m.targets.find(n); t != m.targets.end()) entry.target = t->second;
  return entry;
}

void known_set_mode(KnownMap& m, std::string_view path, std::uint32_t mode) {
  std::uint32_t n = find(m, path);
  if (n == NONE || !(m.nodes[n].bits & RECORDED)) return;
  m.nodes[n].bits = static_cast<std::uint16_t>((m.nodes[n].bits & ~MODE_BITS) | (mode & MODE_BITS));
}

void known_remove_subtree(KnownMap& m, std::string_view path) {
  std::uint32_t n = find(m, path);
  if (n == NONE) return;
  unrecord_descendants(m, n);
  unrecord(m, n);
  prune(m, n);
}

void known_rename(KnownMap& m, std::string_view from, std::string_view to) {
  if (from == to) return;
  if (below(to, from)) {
    // Into its own subtree: move entry by entry.
    std::vector<std::pair<std::string, KnownEntry>> moves;
    std::uint32_t f = find(m, from);
    if (f != NONE) {
      if (auto e = known_get(m, from)) moves.push_back({std::string(to), *e});
      std::vector<std::uint32_t> below_from;
      each_below_post_order(m, f, [&](std::uint32_t d) { below_from.push_back(d); });
      for (std::uint32_t d : below_from) {
        if (!(m.nodes[d].bits & RECORDED)) continue;
        std::string old = full_path(m, d);
        moves.push_back({std::string(to) + old.substr(from.size()), *known_get(m, old)});
      }
    }
    known_remove_subtree(m, from);
    known_remove_subtree(m, to);
    for (const auto& [path, entry] : moves) known_insert(m, path, entry);
    return;
  }
  std::uint32_t f = find(m, from);
  if (f != NONE) {
    std::uint32_t old_parent = m.nodes[f].parent;
    unlink_child(m, f);
    index_erase(m, f);
    prune(m, old_parent);
  }
  free_subtree(m, to);
  if (f == NONE) return;
  std::uint32_t new_parent = ensure(m, parent_of(to));
  drop_name(m, f);
  set_name(m, f, base_name(to));
  link_child(m, new_parent, f);
  index_insert(m, f);
}

std::size_t known_size(const KnownMap& m) { return m.recorded; }

std::size_t known_capacity(const KnownMap& m) {
  return m.nodes.capacity() * sizeof(KnownNode) + m.names.capacity() + m.index.capacity() * sizeof(std::uint32_t) +
         (m.node_of_watch.slots.capacity() + m.watch_of_node.slots.capacity()) * sizeof(IdTable::Slot);
}

void known_watch(KnownMap& m, std::string_view dir, int wd) {
  if (!dir.empty() && !fits(dir)) return;
  std::uint32_t n = ensure(m, dir);
  if (m.nodes[n].bits & WATCHED) unwatch_node(m, n);
  // The kernel hands out the same descriptor for a folder it already watches under another path.
  std::uint32_t earlier = NONE;
  if (auto other = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd))) {
    earlier = *other;
    unwatch_node(m, earlier);
  }
  id_set(m.node_of_watch, static_cast<std::uint32_t>(wd), n);
  id_set(m.watch_of_node, n, static_cast<std::uint32_t>(wd));
  m.nodes[n].bits |= WATCHED;
  // Only now, so that the pruning cannot take the newly watched node's folders.
  if (earlier != NONE) prune(m, earlier);
}

bool known_watched(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : find(m, dir);
  return n != NONE && (m.nodes[n].bits & WATCHED);
}

std::optional<int> known_watch_of(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : find(m, dir);
  if (n == NONE || !(m.nodes[n].bits & WATCHED)) return std::nullopt;
  auto wd = id_find(m.watch_of_node, n);
  if (!wd) return std::nullopt;
  return static_cast<int>(*wd);
}

bool known_watched_along(const KnownMap& m, std::string_view dir) {
  if (!(m.nodes[0].bits & WATCHED)) return false;
  if (dir.empty()) return true;
  std::uint32_t n = 0;
  return each_component(dir, [&](std::string_view part) {
    n = index_find(m, n, part);
    return n != NONE && (m.nodes[n].bits & WATCHED);
  });
}

std::optional<std::string> known_watch_path(const KnownMap& m, int wd) {
  auto n = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd));
  if (!n) return std::nullopt;
  return full_path(m, *n);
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
  std::uint32_t n = dir.empty() ? 0 : find(m, dir);
  if (n == NONE) return gone;
  // Children before their folder, so that each prune stops at a folder still to be visited.
  std::vector<std::uint32_t> watched;
  if (!dir.empty())
    each_below_post_order(m, n, [&](std::uint32_t d) {
      if (m.nodes[d].bits & WATCHED) watched.push_back(d);
    });
  if (m.nodes[n].bits & WATCHED) watched.push_back(n);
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
  each_below_post_order(m, 0, [&](std::uint32_t n) {
    if (m.nodes[n].bits & RECORDED) out.push_back({full_path(m, n), kind_of(m.nodes[n])});
  });
  std::sort(out.begin(), out.end(), [](const KnownPath& a, const KnownPath& b) { return a.path < b.path; });
  return out;
}

std::vector<KnownPath> known_paths_below(const KnownMap& m, std::string_view dir) {
  std::vector<KnownPath> out;
  std::uint32_t d = dir.empty() ? 0 : find(m, dir);
  if (d == NONE) return out;
  each_below_post_order(m, d, [&](std::uint32_t n) {
    if (n != d && (m.nodes[n].bits & RECORDED)) out.push_back({full_path(m, n), kind_of(m.nodes[n])});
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
  std::uint32_t d = dir.empty() ? 0 : find(m, dir);
  std::vector<std::string> out;
  if (d == NONE) return out;
  for (std::uint32_t c = m.nodes[d].first_child; c != NONE; c = m.nodes[c].next_sibling) {
    if (!(m.nodes[c].bits & RECORDED)) continue;
    std::string path = dir.empty() ? std::string(name_of(m, c)) : std::string(dir) + "/" + std::string(name_of(m, c));
    if (!listed.contains(path)) out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pemrow::sync
