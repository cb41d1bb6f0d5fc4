/*
 * Keeps a two-way mapping between watch descriptors and nodes of the name tree, so that a
 * descriptor leads to its folder's current path and a folder to its descriptor. The two id tables
 * and the NODE_WATCHED bit change together: known_watch sets all three and unwatch_node clears
 * them. A folder left without a watch is then offered to known_prune, which drops a node that only
 * its watch was holding.
 */
#include "pemrow-sync/known/known_watches.h"

#include <utility>

namespace pemrow::sync {

// The node must be watched, as the lookup is dereferenced unchecked. The descriptor is read before
// the erasures because it is the key into the second table.
int unwatch_node(KnownMap& m, std::uint32_t n) {
  int wd = static_cast<int>(*id_find(m.watch_of_node, n));
  id_erase(m.watch_of_node, n);
  id_erase(m.node_of_watch, static_cast<std::uint32_t>(wd));
  m.tree.nodes[n].bits &= ~NODE_WATCHED;
  return wd;
}

void known_watch(KnownMap& m, std::string_view dir, int wd) {
  if (!dir.empty() && !tree_fits(dir)) return;
  std::uint32_t n = tree_ensure(m.tree, dir);
  // Clearing the old pair first also covers a repeat of the same descriptor: the lookup below then
  // finds nothing, and the folder is not taken for its own earlier holder.
  if (m.tree.nodes[n].bits & NODE_WATCHED) unwatch_node(m, n);
  // The kernel hands out the same descriptor for a folder it already watches under another path.
  std::uint32_t earlier = NO_NODE;
  if (auto other = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd))) {
    earlier = *other;
    unwatch_node(m, earlier);
  }
  id_set(m.node_of_watch, static_cast<std::uint32_t>(wd), n);
  id_set(m.watch_of_node, n, static_cast<std::uint32_t>(wd));
  m.tree.nodes[n].bits |= NODE_WATCHED;
  // Only now, so that the pruning cannot take the newly watched node's folders.
  if (earlier != NO_NODE) known_prune(m, earlier);
}

bool known_watched(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : tree_find(m.tree, dir);
  return n != NO_NODE && (m.tree.nodes[n].bits & NODE_WATCHED);
}

std::optional<int> known_watch_of(const KnownMap& m, std::string_view dir) {
  std::uint32_t n = dir.empty() ? 0 : tree_find(m.tree, dir);
  if (n == NO_NODE || !(m.tree.nodes[n].bits & NODE_WATCHED)) return std::nullopt;
  auto wd = id_find(m.watch_of_node, n);
  if (!wd) return std::nullopt;
  return static_cast<int>(*wd);
}

// With "" and "x/y" watched but not "x", the answer for "x/y" is false.
bool known_watched_along(const KnownMap& m, std::string_view dir) {
  if (!(m.tree.nodes[0].bits & NODE_WATCHED)) return false;
  if (dir.empty()) return true;
  std::uint32_t n = 0;
  return each_component(dir, [&](std::string_view part) {
    n = tree_child(m.tree, n, part);
    return n != NO_NODE && (m.tree.nodes[n].bits & NODE_WATCHED);
  });
}

std::optional<std::string> known_watch_path(const KnownMap& m, int wd) {
  auto n = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd));
  if (!n) return std::nullopt;
  return tree_path(m.tree, *n);
}

// Unwatching comes first because known_prune keeps a watched node. An unknown descriptor is
// ignored.
void known_unwatch(KnownMap& m, int wd) {
  auto n = id_find(m.node_of_watch, static_cast<std::uint32_t>(wd));
  if (!n) return;
  unwatch_node(m, *n);
  known_prune(m, *n);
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
  // Nodes are collected before the first is unwatched, because pruning frees nodes and would upset
  // the walk.
  if (!dir.empty())
    each_below_post_order(m.tree, n, [&](std::uint32_t d) {
      if (m.tree.nodes[d].bits & NODE_WATCHED) watched.push_back(d);
    });
  if (m.tree.nodes[n].bits & NODE_WATCHED) watched.push_back(n);
  for (std::uint32_t w : watched) {
    gone.push_back(unwatch_node(m, w));
    known_prune(m, w);
  }
  return gone;
}

std::size_t known_watch_count(const KnownMap& m) { return m.node_of_watch.used; }

}  // namespace pemrow::sync
