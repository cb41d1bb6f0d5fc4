/*
 * Turns the working folder labels of containers into git repositories in two steps. The first
 * picks the folders that still need a lookup, without judging whether they are usable; the second
 * runs on the blocking pool, where each folder is checked and then searched. The caller keeps the
 * held and pending sets up to date, since nothing here changes them.
 */
#include "app-windows/resources/compose_repos.h"

#include <algorithm>
#include <filesystem>

#include "core/runtime/runtime.h"
#include "platform/path_rules.h"

namespace pemrow::resources {

std::vector<std::string> compose_folders_to_look_up(const std::vector<ResourceContainer>& containers,
                                                    const GitRepos& held, const std::set<std::string>& pending) {
  std::vector<std::string> folders;
  for (const ResourceContainer& container : containers) {
    auto found = container.summary.labels.find("com.docker.compose.project.working_dir");
    if (found == container.summary.labels.end()) continue;
    const std::string& folder = found->second;
    if (held.contains(folder) || pending.contains(folder)) continue;
    // A linear search keeps the list order, which a set would lose: /b, /a, /b gives /b, /a.
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
  }
  return folders;
}

std::optional<GitRepo> compose_folder_repo(const std::string& folder) {
  std::filesystem::path path(folder);
  if (!platform::is_absolute_path(path)) return std::nullopt;
  // The root is left out of the count, so /a/b has depth 2. The bound is checked before
  // find_git_repo does any searching.
  auto parts = path.relative_path();
  if (static_cast<std::size_t>(std::distance(parts.begin(), parts.end())) > max_compose_folder_depth)
    return std::nullopt;
  auto local = platform::to_local_disk_path(path);
  if (!local) return std::nullopt;
  return find_git_repo(*local);
}

Task<std::vector<FolderRepo>> look_up_compose_repos(std::vector<std::string> folders) {
  if (folders.empty()) co_return std::vector<FolderRepo>{};
  // The work refers to the folders in this frame: g++ 12 can destroy what a coroutine's lambda
  // captures by value twice.
  co_return co_await runtime::offload([&folders] {
    std::vector<FolderRepo> found;
    for (const std::string& folder : folders) found.emplace_back(folder, compose_folder_repo(folder));
    return found;
  });
}

}  // namespace pemrow::resources
