/*
 * Checks the data root rules with temporary folders and symbolic links: which roots are accepted,
 * in what form they come back, and when two spellings share a pipe suffix. The tests steer the
 * default root through environment variables, which take effect at the next call.
 */
#include "link/pipes/data_root.h"

#include <gtest/gtest.h>

#include "link/pipes/pipe_name.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

TEST(ResolveRoot, DefaultLiesUnderLocalAppDataOrTheUsersDataFolder) {
  testing::TestEnv env;
  EXPECT_EQ(*resolve_root(std::nullopt), env.dir() / "data" / "Pemrow");
  env.set("LOCALAPPDATA", "/srv/local");
  EXPECT_EQ(*resolve_root(std::nullopt), std::filesystem::path("/srv/local/Pemrow"));
  // The default passes through the same checks as a given root: relative/Pemrow is refused, and
  // the message still speaks of --root.
  env.set("LOCALAPPDATA", "relative");
  EXPECT_EQ(resolve_root(std::nullopt).error().text, "--root must be absolute");
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(resolve_root(std::nullopt).error().text, "LOCALAPPDATA is not set; supply --root");
}

TEST(ResolveRoot, GivenRootsMustBeAbsoluteAndComeBackInTheirCleanAbsoluteForm) {
  testing::TestEnv env;
  // Each row sets either root or error, and root decides which branch of the loop checks it. The
  // row with a network share fails as not absolute, before the local-disk check is reached.
  struct Case {
    const char* value;
    const char* root;   // or null
    const char* error;  // or null
  } cases[] = {
      {"/srv/pemrow", "/srv/pemrow", nullptr},
      {"/srv//a/./b/../pemrow/", "/srv/a/pemrow", nullptr},
      {"relative/root", nullptr, "--root must be absolute"},
      {"./x", nullptr, "--root must be absolute"},
      {"", nullptr, "--root must be absolute"},
      {"\\\\server\\share", nullptr, "--root must be absolute"},
  };
  for (const auto& c : cases) {
    auto root = resolve_root(std::filesystem::path(c.value));
    if (c.root) {
      ASSERT_TRUE(root) << c.value;
      EXPECT_EQ(*root, std::filesystem::path(c.root));
    } else {
      ASSERT_FALSE(root) << c.value;
      EXPECT_EQ(root.error().text, c.error);
      EXPECT_EQ(root.error().cause, nullptr);
    }
  }
}

TEST(ResolveRoot, ReturnsTheAbsoluteFormNotTheCanonicalOne) {
  testing::TestEnv env;
  std::filesystem::create_directories(env.dir() / "real");
  std::filesystem::create_directory_symlink(env.dir() / "real", env.dir() / "link");
  // resolve_root follows the link only for its local-disk check, whereas the text that is compared
  // and hashed names the real folder.
  EXPECT_EQ(*resolve_root(env.dir() / "link"), env.dir() / "link");
  EXPECT_EQ(normalize_root(env.dir() / "link"), std::filesystem::canonical(env.dir() / "real").string());
}

TEST(NormalizeRoot, CanonicalisesTheDeepestExistingFolderAndKeepsTheRestAsSpelled) {
  testing::TestEnv env;
  std::filesystem::path real = std::filesystem::canonical(env.dir());
  std::filesystem::create_directories(env.dir() / "a");
  std::filesystem::create_directory_symlink(env.dir() / "a", env.dir() / "l");
  // The link l resolves to a; Missing and x do not exist, so they are put back as spelled, without
  // the trailing slash.
  EXPECT_EQ(normalize_root(env.dir() / "l" / "Missing" / "x/"), (real / "a" / "Missing" / "x").string());
  EXPECT_EQ(normalize_root(env.dir() / "l" / "." / ".." / "a"), (real / "a").string());
  EXPECT_EQ(normalize_root("/"), "");
  // With neither part present in the working folder, the climb runs out of names and returns the
  // argument as given.
  EXPECT_EQ(canonicalize_existing_ancestor("relative/path"), std::filesystem::path("relative/path"));
}

TEST(RootPipeSuffix, TheDefaultRootHasNoneAndEveryOtherRootHashesItsNormalisedText) {
  testing::TestEnv env;
  std::filesystem::path default_root = *resolve_root(std::nullopt);
  EXPECT_EQ(root_pipe_suffix(default_root), std::nullopt);
  // Spelled otherwise while it does not exist: the spelling decides after the clean-up.
  EXPECT_EQ(root_pipe_suffix(default_root.string() + "/"), std::nullopt);
  EXPECT_TRUE(root_pipe_suffix(default_root.parent_path() / "pemrow"));  // names differ in case

  // Once it exists, a link to it is the same root.
  std::filesystem::create_directories(default_root);
  std::filesystem::create_directory_symlink(default_root, env.dir() / "alias");
  EXPECT_EQ(root_pipe_suffix(env.dir() / "alias"), std::nullopt);

  // Letter case counts: Other and other hash to different suffixes, so the two roots get separate
  // pipes.
  auto a = root_pipe_suffix(env.dir() / "Other" / "Root");
  auto b = root_pipe_suffix(env.dir() / "other" / "Root");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // A backslash is an ordinary name byte here, so it must not make two roots one.
  EXPECT_NE(root_pipe_suffix("/srv/a\\b"), root_pipe_suffix("/srv/a/b"));
  // The same path gives the same suffix again, and that suffix is the hash of the normalised text,
  // not of the path as passed.
  EXPECT_EQ(root_pipe_suffix(env.dir() / "Other" / "Root"), a);
  EXPECT_EQ(*a, pipe_suffix_of(normalize_root(env.dir() / "Other" / "Root")));
}

}  // namespace
}  // namespace pemrow::pipes
