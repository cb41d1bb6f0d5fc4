#include "pemrow-sync/fs/dir_cache.h"

#include <sys/inotify.h>

#include <algorithm>

namespace pemrow::sync {
namespace {

// Enough for the folders the new-file threads make files in side by side, and the one the next
// requests come for.
constexpr std::size_t KEPT_FOLDERS = 8;

// The folder and every folder above it carry a watch, so a move of any of them is reported.
bool watched_all_the_way(const ServeState& state, std::string_view dir) {
  return state.unwatched_dirs.empty() && known_watched_along(state.known, dir);
}

}  // namespace

Result<Located> locate_cached(ServeState& state, std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return locate(state.tree, path);
  std::string_view dir = path.substr(0, slash);
  std::vector<DirHandle>& kept = state.last_dirs;
  auto hit = std::find_if(kept.begin(), kept.end(), [&](const DirHandle& handle) { return handle.path == dir; });
  if (hit == kept.end()) {
    auto found = locate(state.tree, path);
    if (!found || !watched_all_the_way(state, dir)) return found;
    if (kept.size() == KEPT_FOLDERS) kept.pop_back();
    kept.insert(kept.begin(), {std::string(dir), std::make_shared<const UniqueFd>(std::move(found->owned))});
  } else {
    std::rotate(kept.begin(), hit, hit + 1);
  }
  Located located;
  located.shared = kept.front().fd;
  located.dir = located.shared->get();
  located.name = std::string(path.substr(slash + 1));
  return located;
}

Result<FileStatus> lstat_cached(ServeState& state, std::string_view path) {
  if (path.empty()) return lstat_path(state.tree, path);
  auto at = locate_cached(state, path);
  if (!at) return fail(at.error());
  return lstat_at(at->dir, at->name);
}

void forget_dir_handles(ServeState& state) { state.last_dirs.clear(); }

bool moves_folders(std::uint32_t mask) {
  if (mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return true;
  return (mask & IN_ISDIR) && (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE));
}

}  // namespace pemrow::sync
