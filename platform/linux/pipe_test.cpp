/*
 * Exercises pipe names as Unix sockets, from the mapping of a name to a file up to the answers a
 * client gets. The cases depend on the state of the socket file: absent, served, left behind by a
 * closed server, or served with a full queue. Each builds a TestEnv first, as the socket folder is
 * taken from the environment.
 */
#include "platform/pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

TEST(PipePath, MapsTheNameIntoTheRuntimeFolderAndRefusesOtherForms) {
  testing::TestEnv env;
  auto path = pipe_socket_path("\\\\.\\pipe\\pemrow-0123abcd-docker", false);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, env.runtime_dir() / "pemrow-0123abcd-docker");
  for (std::string_view bad : {"/tmp/x", "\\\\.\\pipe\\", "\\\\.\\pipe\\a/b", "\\\\.\\pipe\\..", "pemrow-docker"})
    EXPECT_FALSE(pipe_socket_path(bad, false)) << bad;
}

TEST(PipePath, WithoutRuntimeFolderUsesAPrivateFolderUnderTmpAndRefusesAnOpenOne) {
  testing::TestEnv env;
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  std::filesystem::path folder = "/tmp/pemrow-" + std::to_string(::geteuid());
  auto path = pipe_socket_path("\\\\.\\pipe\\x", true);
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, folder / "x");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0755);
  // Any group or other permission bit is enough for refusal: 0755 & 077 leaves 055.
  EXPECT_FALSE(pipe_socket_path("\\\\.\\pipe\\x", true));
  ::chmod(folder.c_str(), 0700);
}

TEST(PipeOpen, AnswersNotFoundForAbsentAndStalePipesAndConnectsToALiveOne) {
  testing::TestEnv env;
  const std::string path = "\\\\.\\pipe\\pemrow-test";
  EXPECT_EQ(try_open_pipe(path).kind, PipeOpenKind::not_found);

  {
    // The inner block closes the server at its end; closing a socket does not remove its file.
    auto server = create_pipe_server(path);
    ASSERT_TRUE(server) << server.error().text;
    // A second server on a live pipe is refused.
    EXPECT_FALSE(create_pipe_server(path));
    PipeOpenAttempt attempt = try_open_pipe(path);
    ASSERT_EQ(attempt.kind, PipeOpenKind::connected);
    EXPECT_TRUE(ensure_pipe_server_is_current_user(attempt.handle.get()));
  }
  // The server has gone but its socket file is left: nobody serves the name.
  EXPECT_TRUE(std::filesystem::exists(env.runtime_dir() / "pemrow-test"));
  // The connection is now refused instead of the name being missing, and both are answered as
  // not_found.
  EXPECT_EQ(try_open_pipe(path).kind, PipeOpenKind::not_found);
  // And a new server may take the name over.
  EXPECT_TRUE(create_pipe_server(path));
}

TEST(PipeOpen, AFullBacklogAnswersBusy) {
  testing::TestEnv env;
  const std::string path = "\\\\.\\pipe\\pemrow-busy";
  auto server = create_pipe_server(path, 0);
  ASSERT_TRUE(server);
  std::vector<PipeOpenAttempt> held;
  // Nothing accepts, so connections stay queued until one finds no room; eight tries bound the
  // loop.
  for (int i = 0; i < 8; ++i) {
    held.push_back(try_open_pipe(path));
    if (held.back().kind == PipeOpenKind::busy) break;
  }
  ASSERT_EQ(held.back().kind, PipeOpenKind::busy);
  EXPECT_EQ(held.back().error.code, EAGAIN);
}

}  // namespace
}  // namespace pemrow::platform
