#pragma once
// The two sides of a mirror as its tests judge them: every entry with its kind and bytes, what the
// sides hold apart, and where a file's bytes may rightly stand once a crossing is settled (at its
// path, or at a conflict copy of it or of a folder above it).

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pemrow::standin {

// Path to "d" for a folder, "l:" and the target for a link, "f:" and the bytes for a file.
using SideTree = std::map<std::string, std::string>;

inline constexpr std::string_view conflict_mark = ".pemrow-conflict-";

inline SideTree tree_of(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  SideTree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().lexically_relative(root).string();
    // A transfer's temporary file is there only while it lasts.
    if (path.ends_with(".pemrow-sync~")) continue;
    if (it->is_symlink(ec)) {
      tree[path] = "l:" + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      tree[path] = "d";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      tree[path] = "f:" + bytes.str();
    }
  }
  return tree;
}

inline std::string shown(const SideTree& tree) {
  std::string text;
  for (const auto& [path, what] : tree) text += path + " = " + what.substr(0, 40) + "\n";
  return text;
}

// The entries two trees do not hold alike, each named as the caller names its tree.
inline std::string difference(const SideTree& host, const SideTree& copy, std::string_view host_name = "host",
                              std::string_view copy_name = "copy") {
  auto what = [](const SideTree& tree, const std::string& path) {
    auto at = tree.find(path);
    return at == tree.end() ? std::string("(none)") : at->second.substr(0, 40);
  };
  std::set<std::string> paths;
  for (const auto& entry : host) paths.insert(entry.first);
  for (const auto& entry : copy) paths.insert(entry.first);
  std::string text;
  for (const auto& path : paths) {
    if (what(host, path) != what(copy, path)) text += path + ": " + std::string(host_name) + " " + what(host, path) + ", " + std::string(copy_name) + " " + what(copy, path) + "\n";
  }
  return text;
}

// The name `name` had before it was made a conflict copy ("a.pemrow-conflict-20261217T203000Z-2.txt"
// was "a.txt"), or none when it is no conflict copy.
inline std::optional<std::string> conflict_original(std::string_view name) {
  auto mark = name.find(conflict_mark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = name.substr(mark + conflict_mark.size());
  constexpr std::size_t stamp = 16;  // 20261217T203000Z
  if (rest.size() < stamp) return std::nullopt;
  rest.remove_prefix(stamp);
  if (rest.starts_with('-')) {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  }
  return std::string(name.substr(0, mark)) + std::string(rest);
}

// Whether `path` is `wanted`, or `wanted` with any of its names (the file's, or a folder's above
// it) made a conflict copy's.
inline bool at_or_beside(std::string_view path, std::string_view wanted) {
  auto names = [](std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
      auto slash = text.find('/', at);
      parts.push_back(text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
      if (slash == std::string_view::npos) return parts;
      at = slash + 1;
    }
  };
  auto have = names(path), want = names(wanted);
  if (have.size() != want.size()) return false;
  for (std::size_t i = 0; i < have.size(); ++i) {
    if (have[i] != want[i] && conflict_original(have[i]) != std::string(want[i])) return false;
  }
  return true;
}

// Whether the side holds `bytes` as the file `wanted`, or beside it as a conflict copy.
inline bool holds(const SideTree& tree, std::string_view wanted, const std::string& bytes) {
  for (const auto& [path, what] : tree) {
    if (what.size() == bytes.size() + 2 && what.starts_with("f:") && what.substr(2) == bytes && at_or_beside(path, wanted)) return true;
  }
  return false;
}

// Conflict copies of files that hold the very bytes of the file at the path they were made for,
// or of an earlier conflict copy of it: two equal versions are agreement, and such a copy a fault.
// A copy `before` already held as it is was made for versions that differed then: a side's own
// later move or save can bring its bytes back to the path, which makes the copy no fault.
inline std::vector<std::string> needless_conflict_copies(const SideTree& tree, const SideTree& before = {}) {
  std::vector<std::string> needless;
  std::set<std::pair<std::string, std::string>> kept;  // the path a copy was made for, and its bytes
  for (const auto& [path, what] : tree) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    auto original = conflict_original(slash == std::string::npos ? path : path.substr(slash + 1));
    if (!original || !what.starts_with("f:")) continue;
    auto at = tree.find(folder + *original);
    bool repeats = (at != tree.end() && at->second == what) || !kept.emplace(folder + *original, what).second;
    auto held = before.find(path);
    if (repeats && (held == before.end() || held->second != what)) needless.push_back(path);
  }
  return needless;
}

}  // namespace pemrow::standin
