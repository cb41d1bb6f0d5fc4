/*
 * Checks the exact text of suffixes and pipe paths. The unknown user is tested through
 * user_suffix_of because user_pipe_suffix keeps its first result for the whole process, so a
 * failure cannot be staged there.
 */
#include "link/pipes/pipe_name.h"

#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

#include "link/pipes/data_root.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

TEST(PipeName, SuffixIsTheFirstFourBytesOfSha256InLowerCaseHex) {
  // SHA-256("abc") = ba7816bf...
  EXPECT_EQ(pipe_suffix_of("abc"), "ba7816bf");
  EXPECT_EQ(pipe_suffix_of(""), "e3b0c442");
  std::regex form("[0-9a-f]{8}");
  // A path, a security identifier and non-ASCII text: the suffix has the same eight-digit form for
  // all three.
  for (std::string text : {"/srv/x", "S-1-22-1-0", "\xC3\xA9"}) EXPECT_TRUE(std::regex_match(pipe_suffix_of(text), form));
}

TEST(PipeName, DefaultRootPipesCarryTheUsersSuffixOthersTheRootsOwn) {
  testing::TestEnv env;
  std::filesystem::path default_root = *resolve_root(std::nullopt);
  // The expected identifier ends in the effective user id, so for root the hashed text is
  // S-1-22-1-0.
  std::string user = pipe_suffix_of("S-1-22-1-" + std::to_string(::geteuid()));
  EXPECT_EQ(user_pipe_suffix(), user);
  EXPECT_EQ(pipe_path(default_root, docker_pipe), "\\\\.\\pipe\\pemrow-" + user + "-docker");
  EXPECT_EQ(pipe_path(default_root, control_pipe), "\\\\.\\pipe\\pemrow-" + user + "-control");
  // This folder is not created: a root need not exist to have a suffix.
  std::filesystem::path other = env.dir() / "root";
  EXPECT_EQ(pipe_path(other, docker_pipe), "\\\\.\\pipe\\pemrow-" + *root_pipe_suffix(other) + "-docker");
}

TEST(PipeName, AnUnknownUserGivesTheDefaultRootPipesNoSuffix) {
  EXPECT_EQ(user_suffix_of(fail("no token")), std::nullopt);
  EXPECT_EQ(pipe_path_with_suffix(user_suffix_of(fail("no token")), docker_pipe), "\\\\.\\pipe\\pemrow-docker");
  // A suffix passed in is used as it stands, not hashed again.
  EXPECT_EQ(pipe_path_with_suffix(std::string("0123abcd"), "docker"), "\\\\.\\pipe\\pemrow-0123abcd-docker");
}

}  // namespace
}  // namespace pemrow::pipes
