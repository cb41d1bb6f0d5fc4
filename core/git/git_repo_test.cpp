#include "core/git/git_repo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(GitRepo, FindsTheCheckoutAndRepositoryOfAFolder) {
  testing::TestEnv env;
  const fs::path top = env.dir() / "src";
  // A repository with a branch checked out, and a linked worktree of it elsewhere.
  write(top / "app/.git/HEAD", "ref: refs/heads/main\n");
  write(top / "app/.git/worktrees/fix/HEAD", "ref: refs/heads/fix-login\n");
  write(top / "fix/.git", "gitdir: " + (top / "app/.git/worktrees/fix").string() + "\n");
  fs::create_directories(top / "app/services/web");
  // A submodule-like checkout whose git folder is relative and not under "worktrees".
  write(top / "app/vendor/lib/.git", "  gitdir: ../../.git/modules/lib  ");
  write(top / "app/.git/modules/lib/HEAD", "4f1c2d9e0a\n");
  // A ".git" file that does not name a git folder ends the search, even inside a repository.
  write(top / "app/odd/.git", "not a pointer");
  fs::create_directories(top / "app/odd/deeper");
  fs::create_directories(top / "plain");

  const std::string app = (top / "app").string(), fix = (top / "fix").string();
  struct Case {
    fs::path folder;
    std::optional<GitRepo> repo;
  } cases[] = {
      {top / "app", GitRepo{app, "app", app, "app", "main"}},
      {top / "app/services/web", GitRepo{app, "app", app, "app", "main"}},
      {top / "app/services/web/", GitRepo{app, "app", app, "app", "main"}},
      {top / "fix", GitRepo{app, "app", fix, "fix", "fix-login"}},
      {top / "app/vendor/lib", GitRepo{(top / "app/vendor/lib").string(), "lib", (top / "app/vendor/lib").string(), "lib", std::nullopt}},
      {top / "app/odd/deeper", std::nullopt},
      {top / "plain", std::nullopt},
      {top / "missing/folder", std::nullopt},
      {"relative/folder", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_git_repo(c.folder), c.repo) << c.folder;
}

TEST(GitRepo, HeadNamesABranchOnlyAsARefUnderHeads) {
  testing::TestEnv env;
  struct Case {
    std::optional<std::string> head;
    std::optional<std::string> branch;
  } cases[] = {
      {"ref: refs/heads/feature/x\n", "feature/x"},
      {"ref: refs/heads/", ""},
      {"ref: refs/tags/v1\n", std::nullopt},
      {"0123456789abcdef0123456789abcdef01234567\n", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path git = env.dir() / std::to_string(n++);
    fs::create_directories(git);
    if (c.head) write(git / "HEAD", *c.head);
    EXPECT_EQ(head_branch(git), c.branch) << c.head.value_or("(none)");
  }
}

// Folders come from labels that any container sets: a ".git" or HEAD that is a FIFO (whose open
// for reading would wait for a writer), a link to a device without end, or a file too large for
// one line counts as a file that cannot be read, and the look-up returns at once.
TEST(GitRepo, OnlyRegularFilesOfBoundedSizeAreRead) {
  testing::TestEnv env;
  const fs::path top = env.dir();
  auto fifo = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  };
  auto link = [](const fs::path& path, const fs::path& target) {
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
  };
  const std::string pointer = "gitdir: " + (top / "real/.git").string() + "\n";
  write(top / "real/.git/HEAD", "ref: refs/heads/main\n");
  fifo(top / "fifo/.git");
  link(top / "zero/.git", "/dev/zero");
  write(top / "big/.git", pointer + std::string(max_git_file_size - pointer.size() + 1, ' '));
  write(top / "fits/.git", pointer + std::string(max_git_file_size - pointer.size(), ' '));
  write(top / "head-fifo/.git/x", "");
  fifo(top / "head-fifo/.git/HEAD");
  write(top / "head-zero/.git/x", "");
  link(top / "head-zero/.git/HEAD", "/dev/zero");
  write(top / "head-big/.git/HEAD", "ref: refs/heads/" + std::string(max_git_file_size, 'b'));
  // Inside a repository, too: an unreadable ".git" ends the search.
  fifo(top / "real/sub/.git");

  auto repo = [&](const std::string& at, std::optional<std::string> branch) {
    const std::string path = (top / at).string();
    return GitRepo{path, at, path, at, std::move(branch)};
  };
  const std::string real = (top / "real").string();
  struct Case {
    fs::path folder;
    std::optional<GitRepo> repo;
  } cases[] = {
      {top / "fifo", std::nullopt},
      {top / "zero/below", std::nullopt},
      {top / "big", std::nullopt},
      {top / "fits", repo("fits", "main")},
      {top / "head-fifo", repo("head-fifo", std::nullopt)},
      {top / "head-zero", repo("head-zero", std::nullopt)},
      {top / "head-big", repo("head-big", std::nullopt)},
      {top / "real/sub", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_git_repo(c.folder), c.repo) << c.folder;
}

}  // namespace
}  // namespace pemrow
