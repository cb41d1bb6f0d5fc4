#pragma once
// The paths of a tree as a tree of names in flat arrays. Paths share their folders, so each
// folder's name is stored once, whatever lies below it, and removing or moving a subtree touches
// only the subtree. A node is found from its parent and its name through one open-addressing index
// over (parent, name); freed nodes are reused before the node array grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrow::sync {

// No node: a missing child, the end of a sibling list, a free slot of the index.
inline constexpr std::uint32_t NO_NODE = 0xFFFFFFFF;

// The tree keeps the links and the name. `bits`, `size` and the time belong to whoever holds the
// tree: they live in the node so that a lookup finds them in the record it has already read, and
// the tree only clears them when it makes or frees a node.
struct KnownNode {
  std::uint32_t parent;        // NO_NODE while the node is free
  std::uint32_t first_child;
  std::uint32_t next_sibling;  // also links the free list
  std::uint32_t prev_sibling;
  std::uint32_t name_offset;   // into NameTree::names
  std::uint16_t name_length;
  std::uint16_t bits;
  // The time is in two halves so that the node needs no 8-byte alignment.
  std::uint32_t size;
  std::uint32_t mtime_low;
  std::uint32_t mtime_high;
};

struct NameTree {
  std::vector<KnownNode> nodes;      // node 0 is the root, whose name is empty; it is never freed
  std::string names;                 // every node's name, back to back
  std::size_t garbage_names = 0;     // bytes of names no live node uses
  std::vector<std::uint32_t> index;  // open addressing over (parent, name), linear probing
  std::size_t indexed = 0;
  std::uint32_t free_head = NO_NODE;

  NameTree();
};

// Calls step(name) for each name of the path, first to last, until it returns false; returns
// whether it never did.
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

// Calls visit(node) for every node strictly below `node`, children before their parent.
template <class Visit>
void each_below_post_order(const NameTree& tree, std::uint32_t node, Visit visit) {
  const std::vector<KnownNode>& nodes = tree.nodes;
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::uint32_t c = nodes[node].first_child; c != NO_NODE; c = nodes[c].next_sibling) stack.push_back({c, false});
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    if (expanded) {
      stack.pop_back();
      visit(n);
      continue;
    }
    stack.back().second = true;
    for (std::uint32_t c = nodes[n].first_child; c != NO_NODE; c = nodes[c].next_sibling) stack.push_back({c, false});
  }
}

inline std::string_view tree_name(const NameTree& tree, std::uint32_t node) {
  return {tree.names.data() + tree.nodes[node].name_offset, tree.nodes[node].name_length};
}

// The root alone, with every array given back.
void tree_clear(NameTree& tree);
// Whether every name of the path can stand in the tree: none empty, none longer than any file
// system allows.
bool tree_fits(std::string_view path);
// The child of that name, or NO_NODE.
std::uint32_t tree_child(const NameTree& tree, std::uint32_t parent, std::string_view name);
// The path's node, or NO_NODE; the empty path is not looked up.
std::uint32_t tree_find(const NameTree& tree, std::string_view path);
// The path's node, made with its folders where missing; the root for the empty path.
std::uint32_t tree_ensure(NameTree& tree, std::string_view path);
// Puts a node without children back on the free list.
void tree_free(NameTree& tree, std::uint32_t node);
// Takes the node with its subtree out of its parent, to be attached elsewhere.
void tree_detach(NameTree& tree, std::uint32_t node);
void tree_attach(NameTree& tree, std::uint32_t node, std::uint32_t parent, std::string_view name);
std::string tree_path(const NameTree& tree, std::uint32_t node);
// The bytes the tree's arrays hold, used or not.
std::size_t tree_capacity(const NameTree& tree);

}  // namespace pemrow::sync
