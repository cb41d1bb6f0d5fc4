/*
 * Checks which folders are chosen for lookup, which of them resolve to a repository, and that the
 * coroutine pairs each folder with its own answer in the order given. The lookups run against a
 * real directory tree in the test environment.
 */
#include "app-windows/resources/compose_repos.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/runtime/runtime.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

namespace fs = std::filesystem;

// An absent folder leaves the label out altogether. The result is dereferenced unchecked, so the
// JSON built here must be one that from_value accepts.
ResourceContainer in_folder(std::string id, std::optional<std::string> folder) {
  nlohmann::json labels = nlohmann::json::object();
  if (folder) labels["com.docker.compose.project.working_dir"] = *folder;
  return *ResourceContainer::from_value({{"Id", id}, {"Labels", labels}});
}

TEST(ComposeRepos, EachNewFolderIsLookedUpOnceInListOrder) {
  std::vector<ResourceContainer> containers = {in_folder("1", "/b"), in_folder("2", std::nullopt), in_folder("3", "/a"),
                                               in_folder("4", "/b"), in_folder("5", "/held"), in_folder("6", "/pending"),
                                               in_folder("7", "relative")};
  // The held entry has no repository and must still block a new lookup: the key decides, not the
  // value.
  GitRepos held = {{"/held", std::nullopt}};
  std::set<std::string> pending = {"/pending"};
  // The relative folder is still listed, because refusing it is left to compose_folder_repo.
  EXPECT_EQ(compose_folders_to_look_up(containers, held, pending), (std::vector<std::string>{"/b", "/a", "relative"}));
}

TEST(ComposeRepos, OnlyLocalAbsoluteFoldersOfBoundedDepthAreLookedUp) {
  testing::TestEnv env;
  const fs::path repo = env.dir() / "repo";
  fs::create_directories(repo / ".git");
  std::ofstream(repo / ".git" / "HEAD") << "ref: refs/heads/main\n";
  // Folders inside the repository at the deepest depth walked, and one level deeper.
  fs::path deepest = repo, deeper;
  const fs::path parts = repo.relative_path();
  std::size_t depth = std::distance(parts.begin(), parts.end());
  // Pads the path up to the bound: if repo has 3 parts, 61 more are added to reach 64, and deeper
  // then has 65.
  for (; depth < max_compose_folder_depth; ++depth) deepest /= "d";
  deeper = deepest / "d";
  fs::create_directories(deeper);
  // The last field is the branch named in the HEAD file written above.
  const GitRepo found{repo.string(), "repo", repo.string(), "repo", "main"};

  struct Case {
    std::string folder;
    std::optional<GitRepo> repo;
  } cases[] = {
      {repo.string(), found},
      {(repo / "services" / ".." / "services").string(), found},  // need not exist
      {deepest.string(), found},
      {deeper.string(), std::nullopt},
      // A working folder relative to wherever the program runs is never read.
      {"repo", std::nullopt},
      {"", std::nullopt},
      {(env.dir() / "elsewhere").string(), std::nullopt},
  };
  // The elsewhere case also relies on no directory above the test environment being a repository,
  // since the search goes upwards.
  for (const auto& c : cases) EXPECT_EQ(compose_folder_repo(c.folder), c.repo) << c.folder;

  // On the blocking pool, in the order given, each with its answer (none held as such).
  auto pairs = runtime::block_on(look_up_compose_repos({deeper.string(), repo.string(), "repo"}));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (FolderRepo{deeper.string(), std::nullopt}));
  EXPECT_EQ(pairs[1], (FolderRepo{repo.string(), found}));
  EXPECT_EQ(pairs[2], (FolderRepo{"repo", std::nullopt}));
}

}  // namespace
}  // namespace pemrow::resources
