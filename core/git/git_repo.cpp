#include "core/git/git_repo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pemrow {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The folders come from container labels: a ".git" or HEAD there can be a FIFO, which would block
// an open for reading until a writer comes, or a link to a device that never ends. The file is
// opened without waiting and read only when it is a regular file of at most `max_git_file_size`.
std::optional<std::string> read_text(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(max_git_file_size))
    return std::nullopt;
  // One byte more than allowed tells a file that grew since.
  std::string text(max_git_file_size + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    ssize_t got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > max_git_file_size) return std::nullopt;
  text.resize(size);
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

std::optional<fs::path> git_file_folder(std::string_view text) {
  constexpr std::string_view prefix = "gitdir:";
  std::string_view line = trimmed(text);
  if (!line.starts_with(prefix)) return std::nullopt;
  return fs::path(std::string(trimmed(line.substr(prefix.size()))));
}

std::optional<std::string> head_text_branch(std::string_view text) {
  constexpr std::string_view prefix = "ref: refs/heads/";
  std::string_view head = trimmed(text);
  if (!head.starts_with(prefix)) return std::nullopt;
  return std::string(head.substr(prefix.size()));
}

std::optional<std::string> head_branch(const fs::path& git_folder) {
  auto text = read_text(git_folder / "HEAD");
  if (!text) return std::nullopt;
  return head_text_branch(*text);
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
      if (!text) return std::nullopt;
      auto git_folder = git_file_folder(*text);
      if (!git_folder) return std::nullopt;
      if (git_folder->is_relative()) git_folder = at / *git_folder;
      fs::path repository = at;
      fs::path parent = git_folder->parent_path();
      if (parent.filename() == "worktrees" && parent.has_parent_path() && parent.parent_path().has_parent_path())
        repository = parent.parent_path().parent_path();
      return checkout(repository, at, head_branch(*git_folder));
    }
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
  }
}

}  // namespace pemrow
