/*
 * Plans in memory where each archive entry is written, in two passes. The first pass takes the
 * records in order and keeps one node per path, with its destination name settled when the node is
 * made; folders an entry needs are made before the entry itself. The second pass runs once all
 * nodes exist, so links may name entries that come later in the archive. It sorts the nodes back
 * into the order they were made and fills the write lists, dropping and counting links that lead
 * nowhere usable. One refused path ends the whole plan.
 */
#include "app-windows/files/extract/plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app-windows/files/extract/names.h"
#include "core/text/lossy_utf8.h"

namespace pemrow::files {
namespace {

using Components = std::vector<std::string>;

// How deep hard-link chains and symbolic-link walks may go before they count as loops.
constexpr int link_budget = 40;

// The current state of one archive path. A later entry may change the kind, link and position, but
// the item and order stay as first set.
struct PlanNode {
  NodeKind kind = NodeKind::directory;
  std::string link;
  std::uint64_t position = 0;
  PlannedItem item;
  std::uint64_t order = 0;
};

// Builds the key from raw archive names, not from destinations, so "a:b" and "a?b" stay separate
// nodes even when both become "a_b". Each component is ended by a zero byte: {"a", "b"} cannot
// collide with {"ab"}. A smaller count gives the key of a parent folder.
std::string key_of(const Components& components, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    key += components[i];
    key += '\0';  // never part of a tar name
  }
  return key;
}

std::string join(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  return std::string(parent) + "/" + std::string(name);
}

// An empty destination is the root and gives no parts; without the second test in the loop it
// would give one empty part.
Components split_destination(std::string_view destination) {
  Components parts;
  std::size_t start = 0;
  while (start <= destination.size() && !destination.empty()) {
    auto slash = destination.find('/', start);
    if (slash == std::string_view::npos) slash = destination.size();
    parts.emplace_back(destination.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

class Planner {
 public:
  std::expected<WriteLists, PlanRefusal> run(const std::vector<EntryRecord>& records) {
    for (const auto& record : records) {
      auto components = archive_path_components(record.path);
      // Nodes planned so far are thrown away with the planner, so no partial plan gets out.
      if (!components) return std::unexpected(PlanRefusal{text::lossy_utf8(record.path)});
      // The top folder itself has no component left; it becomes the destination, and is not
      // counted as skipped.
      if (components->empty()) continue;
      if (record.kind == NodeKind::other) {
        ++skipped_;
      } else if (record.kind == NodeKind::directory) {
        plan_directory(*components, components->size());
      } else {
        plan_member(*components, record);
      }
    }
    return resolve();
  }

 private:
  // Returns the destination of the first `count` components, making the missing folders on the
  // way. An existing folder returns the name it was given before, which may be a numbered one.
  std::string plan_directory(const Components& components, std::size_t count) {
    if (count == 0) return "";
    std::string key = key_of(components, count);
    if (auto found = nodes_.find(key); found != nodes_.end()) {
      PlanNode& node = found->second;
      // A file or link in the place of a needed folder gives way to it. The folder takes over the
      // planned name, and the entry that lost its place is counted.
      if (node.kind != NodeKind::directory) {
        node.kind = NodeKind::directory;
        node.link.clear();
        node.position = 0;
        ++skipped_;
      }
      return node.item.destination;
    }
    // Parents come first: the child's name is built on the parent's destination, and the parent's
    // lower order number puts it earlier in the directory list.
    std::string parent = plan_directory(components, count - 1);
    PlanNode node{.kind = NodeKind::directory, .item = unique_member_name(parent, components[count - 1], true),
                  .order = next_order_++};
    std::string destination = node.item.destination;
    nodes_.emplace(std::move(key), std::move(node));
    return destination;
  }

  void plan_member(const Components& components, const EntryRecord& record) {
    // Runs before the lookup because it may turn a link or file on the way into a folder.
    std::string parent = plan_directory(components, components.size() - 1);
    std::string key = key_of(components, components.size());
    if (auto found = nodes_.find(key); found != nodes_.end()) {
      PlanNode& node = found->second;
      ++skipped_;
      // A folder is kept against a later file or link, since other nodes may already lie below it.
      // The entry passed over was counted just above.
      if (node.kind == NodeKind::directory) return;
      node.kind = record.kind;  // the later entry wins, under the earlier one's name
      node.link = record.link;
      node.position = record.position;
      return;
    }
    PlanNode node{.kind = record.kind, .link = record.link, .position = record.position,
                  .item = unique_member_name(parent, components.back(), false), .order = next_order_++};
    nodes_.emplace(std::move(key), std::move(node));
  }

  // Names are compared as whole case-folded destinations, so "a/x" and "b/x" do not clash. Each
  // numbered try starts again from the base, giving " (2)" then " (3)" and not both in a row.
  // Sanitising alone does not set the renamed flag.
  PlannedItem unique_member_name(std::string_view parent, std::string_view raw, bool is_folder) {
    std::string base = sanitize_file_name(text::lossy_utf8(raw));
    std::string candidate = join(parent, base);
    bool renamed = false;
    for (std::uint64_t n = 2; used_names_.contains(fold_case(candidate)); ++n) {
      candidate = join(parent, numbered_name(base, is_folder, n));
      renamed = true;
    }
    used_names_.insert(fold_case(candidate));
    return PlannedItem{candidate, renamed};
  }

  const PlanNode* find(const Components& components) const {
    auto found = nodes_.find(key_of(components, components.size()));
    return found == nodes_.end() ? nullptr : &found->second;
  }

  // Follows a chain of hard links to a planned file. Link names are archive paths, so their first
  // component is dropped as for entries: "top/h" finds "h", whose link "top/f" finds "f". A
  // folder, symbolic link or unknown name on the way gives null, and so does a loop once the
  // lookups run out.
  const PlanNode* resolve_hard_link(std::string_view link) const {
    std::string name(link);
    for (int lookups = 0; lookups < link_budget; ++lookups) {
      auto components = archive_path_components(name);
      if (!components) return nullptr;
      const PlanNode* node = find(*components);
      if (!node) return nullptr;
      if (node->kind == NodeKind::file) return node;
      if (node->kind != NodeKind::hard_link) return nullptr;
      name = node->link;
    }
    return nullptr;
  }

  // Walks the target part by part from the folder `at`, replacing each planned symbolic link by
  // the place it leads to. A part without a node is still appended; plan_symlink checks the final
  // place.
  std::optional<Components> resolve_symlink(Components at, std::string_view target, int& budget) const {
    if (target.empty() || target.front() == '/') return std::nullopt;
    std::size_t start = 0;
    while (start <= target.size()) {
      auto slash = target.find('/', start);
      if (slash == std::string_view::npos) slash = target.size();
      std::string_view part = target.substr(start, slash - start);
      start = slash + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // Climbing above the destination fails at once, even if later parts would come back in.
        if (at.empty()) return std::nullopt;
        at.pop_back();
        continue;
      }
      at.emplace_back(part);
      const PlanNode* node = find(at);
      if (node && node->kind == NodeKind::symlink) {
        // The budget is shared by all nested calls, so it bounds the recursion as well as loops
        // such as loop1 -> loop2 -> loop1.
        if (++budget > link_budget) return std::nullopt;
        // A link's target is relative to the folder holding the link, so its own name goes first.
        // For "via" -> "d/l" -> "../f", {d, l} becomes {d}, then {}, then {f}.
        at.pop_back();
        auto next = resolve_symlink(std::move(at), node->link, budget);
        if (!next) return std::nullopt;
        at = std::move(*next);
      }
    }
    return at;
  }

  // Works on destinations, so the text uses the names really planned. From "d/l2" to "F (2)"
  // nothing is shared: one ".." for "d", then the name, gives "../F (2)".
  static std::string relative_target(std::string_view link_destination, std::string_view target_destination) {
    Components from = split_destination(link_destination);
    from.pop_back();  // the link's own folder
    Components to = split_destination(target_destination);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string text;
    auto add = [&](std::string_view part) {
      if (!text.empty()) text += '/';
      text += part;
    };
    for (std::size_t i = common; i < from.size(); ++i) add("..");
    for (std::size_t i = common; i < to.size(); ++i) add(to[i]);
    return text.empty() ? "." : text;
  }

  std::optional<PlannedSymlink> plan_symlink(const Components& own, const PlanNode& node) const {
    int budget = 0;
    Components folder(own.begin(), own.end() - 1);
    auto reached = resolve_symlink(std::move(folder), node.link, budget);
    if (!reached) return std::nullopt;
    PlannedSymlink link{.item = node.item};
    // The destination root has no node to look up; its destination stays empty.
    if (reached->empty()) {
      link.target_is_folder = true;
    } else {
      const PlanNode* target = find(*reached);
      // The link is pointed at the file behind the hard link, not at the copy.
      if (target && target->kind == NodeKind::hard_link) target = resolve_hard_link(target->link);
      if (!target || (target->kind != NodeKind::directory && target->kind != NodeKind::file)) return std::nullopt;
      link.target_is_folder = target->kind == NodeKind::directory;
      link.target_destination = target->item.destination;
    }
    // Built from the final place, so the written link does not pass through other links.
    link.target = relative_target(node.item.destination, link.target_destination);
    return link;
  }

  WriteLists resolve() {
    std::vector<std::pair<const std::string*, const PlanNode*>> ordered;
    ordered.reserve(nodes_.size());
    // The map has no useful order, hence the sort by order number. The pointers stay valid because
    // no node is added from here on.
    for (const auto& [key, node] : nodes_) ordered.emplace_back(&key, &node);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    WriteLists lists;
    for (const auto& [key, node] : ordered) {
      switch (node->kind) {
        case NodeKind::directory:
          lists.directories.push_back(node->item);
          break;
        case NodeKind::file:
          lists.files.emplace(node->position, node->item);
          break;
        case NodeKind::hard_link:
          if (const PlanNode* source = resolve_hard_link(node->link))
            lists.copies.push_back(PlannedCopy{source->item.destination, node->item});
          else
            ++skipped_;
          break;
        case NodeKind::symlink:
          if (auto link = plan_symlink(components_of(*key), *node))
            lists.symlinks.push_back(std::move(*link));
          else
            ++skipped_;
          break;
        // Not reached through run, which counts such entries without making a node.
        case NodeKind::other:
          break;
      }
    }
    lists.skipped = skipped_;
    return lists;
  }

  // Undoes key_of. Every component in a key ends with a zero byte, so the search always finds one.
  static Components components_of(const std::string& key) {
    Components parts;
    std::size_t start = 0;
    while (start < key.size()) {
      auto end = key.find('\0', start);
      parts.push_back(key.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  }

  std::unordered_map<std::string, PlanNode> nodes_;
  // Case-folded destinations of all nodes, folders and members alike.
  std::unordered_set<std::string> used_names_;
  std::uint64_t skipped_ = 0;
  std::uint64_t next_order_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> archive_path_components(std::string_view path) {
  std::vector<std::string> components;
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // The first real part is dropped before the ".." test, so "../x" gives {"x"}. In "/etc/passwd"
    // the empty part before the slash does not count as the first, so "etc" is dropped.
    if (first) {
      first = false;
      continue;
    }
    if (part == "..") return std::nullopt;
    components.emplace_back(part);
  }
  return components;
}

std::expected<WriteLists, PlanRefusal> plan_extraction(const std::vector<EntryRecord>& records) {
  return Planner().run(records);
}

}  // namespace pemrow::files
