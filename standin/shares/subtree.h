#pragma once
// What a path-keyed map holds at a folder's path and below it. Keys sort byte-wise, so names that
// extend the folder's name (".", "-", " " and "+" sort before "/") lie between "app" and
// "app/x": a walk from "app" that stops at the first key not below it misses the folder's
// contents. Below a folder lies exactly the range of keys that start with "folder/".

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pemrow::standin {

// Removes `path` and everything below it; "" is the root, below which everything lies.
template <class Map>
void erase_subtree(Map& map, const std::string& path) {
  if (path.empty()) return map.clear();
  map.erase(path);
  std::string below = path + "/";
  for (auto it = map.lower_bound(below); it != map.end() && it->first.starts_with(below);) it = map.erase(it);
}

// Removes `path` and everything below it and returns them, each key without the `path` prefix
// ("" for the folder itself, "/x" for what lies below it).
template <class Map>
std::vector<std::pair<std::string, typename Map::mapped_type>> take_subtree(Map& map, const std::string& path) {
  std::vector<std::pair<std::string, typename Map::mapped_type>> taken;
  if (auto at = map.find(path); at != map.end()) {
    taken.emplace_back("", std::move(at->second));
    map.erase(at);
  }
  std::string below = path + "/";
  for (auto it = map.lower_bound(below); it != map.end() && it->first.starts_with(below);) {
    taken.emplace_back(it->first.substr(path.size()), std::move(it->second));
    it = map.erase(it);
  }
  return taken;
}

// Copies of `path` and everything below it, keys whole.
template <class Map>
std::vector<std::pair<std::string, typename Map::mapped_type>> copy_subtree(const Map& map, const std::string& path) {
  std::vector<std::pair<std::string, typename Map::mapped_type>> copied;
  if (auto at = map.find(path); at != map.end()) copied.emplace_back(*at);
  std::string below = path + "/";
  for (auto it = map.lower_bound(below); it != map.end() && it->first.starts_with(below); ++it) copied.emplace_back(*it);
  return copied;
}

// Moves `from` and everything below it to `to`, replacing what stood at and below `to`.
template <class Map>
void move_subtree(Map& map, const std::string& from, const std::string& to) {
  auto moved = take_subtree(map, from);
  erase_subtree(map, to);
  for (auto& [rest, value] : moved) map.insert_or_assign(to + rest, std::move(value));
}

// The same for a set of paths: `from` and what lies below it are named under `to` instead.
inline void move_subtree(std::set<std::string>& paths, const std::string& from, const std::string& to) {
  std::vector<std::string> moved;
  if (paths.erase(from)) moved.push_back(to);
  std::string below = from + "/";
  for (auto it = paths.lower_bound(below); it != paths.end() && it->starts_with(below);) {
    moved.push_back(to + it->substr(from.size()));
    it = paths.erase(it);
  }
  paths.erase(to);
  for (auto it = paths.lower_bound(to + "/"); it != paths.end() && it->starts_with(to + "/");) it = paths.erase(it);
  paths.insert(moved.begin(), moved.end());
}

}  // namespace pemrow::standin
