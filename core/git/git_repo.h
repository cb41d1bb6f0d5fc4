#pragma once
// The git checkout a folder lies in: the repository (its main checkout), the checkout holding the
// folder (a linked worktree or the main one) and the branch its HEAD names. Reads the file system:
// callers run it on the blocking pool.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrow {

struct GitRepo {
  std::string repo_path;
  std::string repo_name;
  std::string worktree_path;
  std::string worktree_name;
  std::optional<std::string> head_branch;

  bool operator==(const GitRepo&) const = default;
};

// A ".git" file or HEAD larger than this is not read: each holds one line naming a path or a branch.
inline constexpr std::size_t max_git_file_size = 16 * 1024;

// From the folder upwards, the first folder with a ".git" entry decides: a ".git" folder makes it
// repository and checkout; a ".git" file must read "gitdir: PATH", and a PATH inside a "worktrees"
// folder names the repository two levels up. None when no folder has ".git" or the file does not
// read so. ".git" and HEAD are read only when they are regular files (never a FIFO or device) of
// at most `max_git_file_size`; anything else counts as a file that cannot be read.
std::optional<GitRepo> find_git_repo(const std::filesystem::path& folder);

// The branch that the HEAD file of a git folder names ("ref: refs/heads/NAME"); none otherwise.
std::optional<std::string> head_branch(const std::filesystem::path& git_folder);

// The texts of the two files: the git folder a ".git" file names ("gitdir: PATH", surrounding
// white space trimmed), and the branch a HEAD names.
std::optional<std::filesystem::path> git_file_folder(std::string_view text);
std::optional<std::string> head_text_branch(std::string_view text);

}  // namespace pemrow
