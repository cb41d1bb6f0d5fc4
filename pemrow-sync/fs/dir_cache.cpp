#include "pemrow-sync/fs/dir_cache.h"

#include <sys/inotify.h>

namespace pemrow::sync {
namespace {

// The folder and every folder above it carry a watch, so a move of any of them is reported.
bool watched_all_the_way(const ServeState& state, std::string_view dir) {
  return state.unwatched_dirs.empty() && known_watched_along(state.known, dir);
}

}  // namespace

Result<Located> locate_cached(ServeState& state, std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return locate(state.tree, path);
  std::string_view dir = path.substr(0, slash);
  if (!state.last_dir.fd || state.last_dir.path != dir) {
    auto found = locate(state.tree, path);
    if (!found || !watched_all_the_way(state, dir)) return found;
    state.last_dir = {std::string(dir), std::make_shared<const UniqueFd>(std::move(found->owned))};
  }
  Located located;
  located.shared = state.last_dir.fd;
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

void forget_dir_handles(ServeState& state) { state.last_dir = {}; }

bool moves_folders(std::uint32_t mask) {
  if (mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return true;
  return (mask & IN_ISDIR) && (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE));
}

}  // namespace pemrow::sync
