#pragma once
// The git checkout a folder lies in: the repository (its main checkout), the checkout holding the
// folder (a linked worktree or the main one) and the branch its HEAD names. Reads the file system:
// callers run it on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>

namespace pemrow {

struct GitRepo {
  std::string repo_path;
  std::string repo_name;
  std::string worktree_path;
  std::string worktree_name;
  std::optional<std::string> head_branch;

  bool operator==(const GitRepo&) const = default;
};

// From the folder upwards, the first folder with a ".git" entry decides: a ".git" folder makes it
// repository and checkout; a ".git" file must read "gitdir: PATH", and a PATH inside a "worktrees"
// folder names the repository two levels up. None when no folder has ".git" or the file does not
// read so.
std::optional<GitRepo> find_git_repo(const std::filesystem::path& folder);

// The branch that the HEAD file of a git folder names ("ref: refs/heads/NAME"); none otherwise.
std::optional<std::string> head_branch(const std::filesystem::path& git_folder);

}  // namespace pemrow
