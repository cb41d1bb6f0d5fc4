/*
 * Climbs from a folder towards the file system root and lets the first `.git` entry it finds
 * decide the answer. A directory there marks a main checkout; a file is followed through its
 * `gitdir:` line to a git folder elsewhere. Either way the branch comes from the HEAD file of the
 * git folder reached, so a linked worktree reports its own branch.
 */
#include "app-windows/shares/git_repo.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace pemrow {

namespace fs = std::filesystem;

namespace {

// The result points into `text`, so the caller's buffer must outlive it.
std::string_view trimmed(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// The last component, or the whole text for a path that has none ("/").
std::string leaf(const fs::path& path) {
  std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

GitRepo checkout(const fs::path& repository, const fs::path& worktree, std::optional<std::string> branch) {
  return GitRepo{.repo_path = repository.string(),
                 .repo_name = leaf(repository),
                 .worktree_path = worktree.string(),
                 .worktree_name = leaf(worktree),
                 .head_branch = std::move(branch)};
}

}  // namespace

std::optional<std::string> head_branch(const fs::path& git_folder) {
  auto text = read_text(git_folder / "HEAD");
  if (!text) return std::nullopt;
  constexpr std::string_view prefix = "ref: refs/heads/";
  std::string_view head = trimmed(*text);
  // Only the prefix is cut, so "ref: refs/heads/feature/x" gives "feature/x"; a detached HEAD
  // holds a bare commit id and gives none.
  if (!head.starts_with(prefix)) return std::nullopt;
  return std::string(head.substr(prefix.size()));
}

std::optional<GitRepo> find_git_repo(const fs::path& folder) {
  for (fs::path at = folder;; at = at.parent_path()) {
    if (at.empty()) return std::nullopt;  // a relative folder ran out: never look in the current one
    std::error_code error;
    fs::path dot_git = at / ".git";
    auto status = fs::status(dot_git, error);  // follows links
    if (!error && fs::exists(status)) {
      if (fs::is_directory(status)) return checkout(at, at, head_branch(dot_git));
      auto text = read_text(dot_git);
      // An unreadable or malformed `.git` file ends the search; the climb does not go on to an
      // outer repository.
      if (!text) return std::nullopt;
      constexpr std::string_view prefix = "gitdir:";
      std::string_view line = trimmed(*text);
      if (!line.starts_with(prefix)) return std::nullopt;
      fs::path git_folder(std::string(trimmed(line.substr(prefix.size()))));
      // A relative path counts from the folder holding the `.git` file, not from the process's
      // current folder.
      if (git_folder.is_relative()) git_folder = at / git_folder;
      fs::path repository = at;
      fs::path parent = git_folder.parent_path();
      // For "/src/app/.git/worktrees/fix" the parent is "/src/app/.git/worktrees", and two levels
      // up lies "/src/app". A git folder under ".git/modules" fails the test, so that checkout
      // stays its own repository.
      if (parent.filename() == "worktrees" && parent.has_parent_path() && parent.parent_path().has_parent_path())
        repository = parent.parent_path().parent_path();
      return checkout(repository, at, head_branch(git_folder));
    }
    // The root is its own parent, so without this stop the loop would never end.
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
  }
}

}  // namespace pemrow
