/*
 * Stores paths as a tree of nodes in one array, linked by number, with their names in one shared
 * string and a hash index from (parent, name) to node. Lookups start at node 0, the root, and take
 * one index probe sequence per path component; tree_ensure creates what is missing on the way.
 * Freed nodes go on a list threaded through next_sibling and are reused first. Moving a folder is
 * tree_detach followed by tree_attach, and its descendants need no change since they refer to
 * their parent by number.
 */
#include "pemrow-sync/known/name_tree.h"

#include <cstring>

namespace pemrow::sync {
namespace {

// Names are compacted once this much of the name store is no longer used.
constexpr std::size_t COMPACT_AFTER = 1 << 20;

std::uint64_t hash_key(std::uint32_t parent, std::string_view name) {
  // The length is mixed in because the tail is padded with zeros: without it, "a" and "a" followed
  // by a zero byte would hash alike. An 11-byte name gives one 8-byte block and a 3-byte tail.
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

// Computed from the node's stored parent and name, so neither may change while the node is in the
// index.
std::size_t home_slot(const NameTree& t, std::uint32_t n) {
  return hash_key(t.nodes[n].parent, tree_name(t, n)) & (t.index.size() - 1);
}

std::uint32_t index_find(const NameTree& t, std::uint32_t parent, std::string_view name) {
  std::size_t mask = t.index.size() - 1;
  for (std::size_t s = hash_key(parent, name) & mask;; s = (s + 1) & mask) {
    std::uint32_t n = t.index[s];
    if (n == NO_NODE) return NO_NODE;
    if (t.nodes[n].parent == parent && tree_name(t, n) == name) return n;
  }
}

void index_place(NameTree& t, std::uint32_t n) {
  std::size_t mask = t.index.size() - 1;
  std::size_t s = home_slot(t, n);
  while (t.index[s] != NO_NODE) s = (s + 1) & mask;
  t.index[s] = n;
}

void index_insert(NameTree& t, std::uint32_t n) {
  // Grows before the table passes three quarters full: with 16 slots the 12th node still fits (48
  // > 48 is false) and the 13th doubles it to 32. The empty slots end every probe loop, and
  // doubling keeps the size a power of two, which the masks need.
  if ((t.indexed + 1) * 4 > t.index.size() * 3) {
    std::vector<std::uint32_t> old = std::move(t.index);
    t.index.assign(old.size() * 2, NO_NODE);
    for (std::uint32_t o : old)
      if (o != NO_NODE) index_place(t, o);
  }
  index_place(t, n);
  ++t.indexed;
}

// Linear probing deletion by shifting later members of the run back, so no tombstones pile up.
void index_erase(NameTree& t, std::uint32_t n) {
  std::size_t mask = t.index.size() - 1;
  std::size_t i = home_slot(t, n);
  while (t.index[i] != n) i = (i + 1) & mask;
  for (std::size_t j = (i + 1) & mask; t.index[j] != NO_NODE; j = (j + 1) & mask) {
    std::size_t k = home_slot(t, t.index[j]);
    // A member may fill the hole at i only if its home k is not cyclically after i and up to j, or
    // a search from k would miss it. With the hole at 14 and j wrapped to 1, home 15 stays and
    // home 13 moves.
    bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
    if (movable) {
      t.index[i] = t.index[j];
      i = j;
    }
  }
  t.index[i] = NO_NODE;
  --t.indexed;
}

void set_name(NameTree& t, std::uint32_t n, std::string_view name) {
  t.nodes[n].name_offset = static_cast<std::uint32_t>(t.names.size());
  t.nodes[n].name_length = static_cast<std::uint16_t>(name.size());
  t.names.append(name);
}

void link_child(NameTree& t, std::uint32_t parent, std::uint32_t n) {
  KnownNode& node = t.nodes[n];
  node.parent = parent;
  node.prev_sibling = NO_NODE;
  node.next_sibling = t.nodes[parent].first_child;
  if (node.next_sibling != NO_NODE) t.nodes[node.next_sibling].prev_sibling = n;
  t.nodes[parent].first_child = n;
}

// Without a previous sibling the node is its parent's first child. The node's own links and parent
// are left as they were.
void unlink_child(NameTree& t, std::uint32_t n) {
  KnownNode& node = t.nodes[n];
  if (node.prev_sibling != NO_NODE) t.nodes[node.prev_sibling].next_sibling = node.next_sibling;
  else t.nodes[node.parent].first_child = node.next_sibling;
  if (node.next_sibling != NO_NODE) t.nodes[node.next_sibling].prev_sibling = node.prev_sibling;
}

// Free nodes have no parent; the root has none either but is never freed.
bool in_use(const NameTree& t, std::uint32_t n) { return n == 0 || t.nodes[n].parent != NO_NODE; }

void compact_names(NameTree& t) {
  std::string fresh;
  fresh.reserve(t.names.size() - t.garbage_names);
  for (std::uint32_t n = 0; n < t.nodes.size(); ++n) {
    if (!in_use(t, n)) continue;
    KnownNode& node = t.nodes[n];
    std::uint32_t offset = static_cast<std::uint32_t>(fresh.size());
    fresh.append(t.names, node.name_offset, node.name_length);
    node.name_offset = offset;
  }
  t.names = std::move(fresh);
  t.garbage_names = 0;
}

// Call while the node still has its old length. Compaction needs both over 1 MiB of garbage and
// more than half the store unused, so its copying cost is spread over many drops.
void drop_name(NameTree& t, std::uint32_t n) {
  t.garbage_names += t.nodes[n].name_length;
  if (t.garbage_names > COMPACT_AFTER && t.garbage_names * 2 > t.names.size()) compact_names(t);
}

std::uint32_t new_node(NameTree& t, std::uint32_t parent, std::string_view name) {
  std::uint32_t n = t.free_head;
  if (n != NO_NODE) {
    t.free_head = t.nodes[n].next_sibling;
  } else {
    n = static_cast<std::uint32_t>(t.nodes.size());
    t.nodes.push_back({});
  }
  t.nodes[n] = KnownNode{NO_NODE, NO_NODE, NO_NODE, NO_NODE, 0, 0, 0, 0, 0, 0};
  // Name and parent must be set before index_insert, which hashes them.
  set_name(t, n, name);
  link_child(t, parent, n);
  index_insert(t, n);
  return n;
}

}  // namespace

NameTree::NameTree() { tree_clear(*this); }

void tree_clear(NameTree& t) {
  t.nodes.clear();
  t.nodes.shrink_to_fit();
  t.nodes.push_back(KnownNode{NO_NODE, NO_NODE, NO_NODE, NO_NODE, 0, 0, 0, 0, 0, 0});
  t.names.clear();
  t.names.shrink_to_fit();
  t.garbage_names = 0;
  t.index.assign(16, NO_NODE);
  t.indexed = 0;
  t.free_head = NO_NODE;
}

// The upper limit is what the 16-bit name_length can hold. tree_ensure does not check it, so
// callers test new paths here first.
bool tree_fits(std::string_view path) {
  return each_component(path, [](std::string_view part) { return !part.empty() && part.size() <= 0xFFFF; });
}

std::uint32_t tree_child(const NameTree& t, std::uint32_t parent, std::string_view name) {
  return index_find(t, parent, name);
}

// An empty path gives NO_NODE, not the root; callers that mean the root use node 0 themselves.
std::uint32_t tree_find(const NameTree& t, std::string_view path) {
  if (path.empty()) return NO_NODE;
  std::uint32_t n = 0;
  bool found = each_component(path, [&](std::string_view part) {
    n = index_find(t, n, part);
    return n != NO_NODE;
  });
  return found ? n : NO_NODE;
}

std::uint32_t tree_ensure(NameTree& t, std::string_view path) {
  std::uint32_t n = 0;
  if (path.empty()) return n;
  each_component(path, [&](std::string_view part) {
    std::uint32_t child = index_find(t, n, part);
    n = child != NO_NODE ? child : new_node(t, n, part);
    return true;
  });
  return n;
}

// The index entry and sibling links are found through the parent and name, so they go before the
// parent is cleared. Children are not visited, so the node should have none.
void tree_free(NameTree& t, std::uint32_t n) {
  unlink_child(t, n);
  index_erase(t, n);
  drop_name(t, n);
  t.nodes[n].bits = 0;
  t.nodes[n].parent = NO_NODE;
  t.nodes[n].next_sibling = t.free_head;
  t.free_head = n;
}

// The parent field stays set, so in_use still holds and a compaction before tree_attach keeps the
// name.
void tree_detach(NameTree& t, std::uint32_t n) {
  unlink_child(t, n);
  index_erase(t, n);
}

void tree_attach(NameTree& t, std::uint32_t n, std::uint32_t parent, std::string_view name) {
  drop_name(t, n);
  set_name(t, n, name);
  link_child(t, parent, n);
  index_insert(t, n);
}

// Climbs from the node to the root, then joins the names in reverse: c, b, a becomes "a/b/c". The
// root gives "".
std::string tree_path(const NameTree& t, std::uint32_t n) {
  std::vector<std::uint32_t> chain;
  for (; n != 0; n = t.nodes[n].parent) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += tree_name(t, *it);
  }
  return path;
}

std::size_t tree_capacity(const NameTree& t) {
  return t.nodes.capacity() * sizeof(KnownNode) + t.names.capacity() + t.index.capacity() * sizeof(std::uint32_t);
}

}  // namespace pemrow::sync
