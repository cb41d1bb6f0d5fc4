#pragma once
// The git repositories of the Compose working folders, which group the ports page. A working
// folder is a label that any container can set, so only a local absolute folder of bounded depth
// is read; any other folder counts as in no repository. Each folder is read once for the life of
// the process: a held folder is never looked up again, and one under lookup is not asked twice.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app-windows/resources/records/resource_container.h"
#include "core/git/git_repo.h"
#include "core/runtime/task.h"

namespace pemrow::resources {

using GitRepos = std::map<std::string, std::optional<GitRepo>>;
using FolderRepo = std::pair<std::string, std::optional<GitRepo>>;

// Deeper folders are not walked: a label could name thousands of levels.
inline constexpr std::size_t max_compose_folder_depth = 64;

// The working folders of the containers, in list order, each once, leaving out those held or
// pending.
std::vector<std::string> compose_folders_to_look_up(const std::vector<ResourceContainer>& containers,
                                                    const GitRepos& held, const std::set<std::string>& pending);

// The repository of one working folder; none for a relative folder, one on a network file system
// or one deeper than the bound.
std::optional<GitRepo> compose_folder_repo(const std::string& folder);

// Looks the folders up one after another on the blocking pool, each paired with its result.
Task<std::vector<FolderRepo>> look_up_compose_repos(std::vector<std::string> folders);

}  // namespace pemrow::resources
