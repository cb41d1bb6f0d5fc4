// The supervisor's container folder listings over a real engine, read through the program's own
// supervisor link and record reader.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "app-windows/files/records/listing.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

using runtime::block_on;

// Gives each test its own engine and a supervisor process connected to that engine's socket, then
// reads listings over the docker pipe. The steps of SetUp build on each other: engine, folder and
// config, supervisor, control socket, and last the start command.
class ContainerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::Engine::start_on_socket(env.dir() / "engine.sock");
    ASSERT_TRUE(started) << started.error().text;
    engine = std::move(*started);
    // The folder has to exist before the supervisor is spawned, because its log is written there.
    std::filesystem::create_directories(root / "logs");
    std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = false\n";
    auto bin = platform::running_program_path()->parent_path();
    auto child = platform::spawn_child({.program = bin / "pemrow-supervisor",
                                        .args = {"--root", root.string(), "--engine", "unix://" + engine->socket().string()},
                                        .log_to = root / "logs" / "host.log"});
    ASSERT_TRUE(child) << child.error().text;
    supervisor = std::move(*child);
    // Spawning returns before the supervisor is ready, so the test waits for its control socket to
    // appear before it sends the start command.
    ASSERT_TRUE(testing::eventually([&] {
      auto socket = platform::pipe_socket_path(pipes::pipe_path(root, "control"), false);
      return socket && std::filesystem::exists(*socket);
    })) << "the supervisor never opened its control pipe";
    auto running = block_on(pipes::run_cli(root, {"start", "--json"}));
    ASSERT_TRUE(running) << long_text(running.error());
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed before the spawn. The check matters then, since kill
    // with id 0 would signal the test's own process group.
    if (supervisor.id() > 0) {
      ::kill(supervisor.id(), SIGTERM);
      // Only reaped: how it ended after SIGTERM says nothing about the test.
      (void)supervisor.wait();
    }
  }
  Result<Listing> list(const std::string& id, const std::string& path, int limit = 2000) {
    // The path goes into the query as it stands, without encoding, so tests should use only
    // characters that need none.
    return block_on(pipes::get_json<Listing>(pipes::pipe_path(root, "docker"), "/pemrow/containers/" + id +
                                                                                  "/files?path=" + path +
                                                                                  "&limit=" + std::to_string(limit)));
  }
  static std::vector<std::string> names(const Listing& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.name);
    return out;
  }

  // The order of the members matters: `root` is built from `env`, and destruction runs backwards,
  // so the supervisor goes before the engine and both before the test folder.
  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
  std::unique_ptr<testing::Engine> engine;
  platform::ChildProcess supervisor;
};

TEST_F(ContainerFiles, ListsRunningAndStoppedContainersInsideTheirRoot) {
  // The folder holds the hard cases for links: one to an absolute path, one that climbs above the
  // root, and one to a plain file. The sleep keeps the container running for the first half of the
  // test.
  auto id = engine->podman({"run", "-d", "--name", "files-one", testing::Engine::image, "sh", "-c",
                            "mkdir -p /data/sub && echo hi > /data/f && ln -s /etc /data/etc-link && "
                            "ln -s ../../../../.. /data/up && ln -s /data/f /data/file-link && sleep 300"});
  ASSERT_TRUE(id) << id.error().text;
  // Podman prints the id followed by a line break, which must not get into the request path.
  std::string container = id->substr(0, id->find('\n'));
  std::vector<std::string> data_names;
  // Waits for all five names and not just for the folder, which exists before its contents do. The
  // last listing is kept, so after a timeout the comparison below shows what was there.
  EXPECT_TRUE(testing::eventually([&] {  // the container's shell is still writing
    if (auto data = list(container, "/data")) data_names = names(*data);
    return data_names.size() >= 5;
  }));
  // The names are expected in alphabetical order, not in the order the shell made them.
  EXPECT_EQ(data_names, std::vector<std::string>({"etc-link", "f", "file-link", "sub", "up"}));

  auto top = list(container, "/");
  ASSERT_TRUE(top) << long_text(top.error());
  EXPECT_EQ(top->path, "/");
  auto bin = std::find_if(top->entries.begin(), top->entries.end(), [](const Entry& e) { return e.name == "bin"; });
  ASSERT_NE(bin, top->entries.end());
  EXPECT_EQ(bin->mode >> 31, 1u);
  auto etc = list(container, "/data/etc-link");
  ASSERT_TRUE(etc) << long_text(etc.error());
  EXPECT_NE(std::find(names(*etc).begin(), names(*etc).end(), "hosts"), names(*etc).end());
  auto up = list(container, "/data/up");  // ../ beyond the root stays at the container's root
  ASSERT_TRUE(up) << long_text(up.error());
  EXPECT_EQ(names(*up), names(*top));

  // The link is followed to a file, which cannot be listed. The message names the path that was
  // asked for, not the link's target /data/f.
  auto file = list(container, "/data/file-link");
  ASSERT_FALSE(file);
  ASSERT_TRUE(find_http(file.error()));
  EXPECT_EQ(find_http(file.error())->status, 400);
  EXPECT_EQ(short_text(file.error()), "not a directory: /data/file-link");
  auto missing = list(container, "/nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(find_http(missing.error())->status, 404);
  auto no_container = list("no-such-container", "/");
  ASSERT_FALSE(no_container);
  EXPECT_EQ(find_http(no_container.error())->status, 404);
  // A limit below the number of entries gives exactly that many, and `truncated` tells the reader
  // that the folder holds more.
  auto cut = list(container, "/bin", 3);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->entries.size(), 3u);
  EXPECT_TRUE(cut->truncated);

  // With -t 0 the container is stopped without a grace period. From here no process of its own is
  // running, so the listing rests on the engine's mount alone and must still show the same names.
  ASSERT_TRUE(engine->podman({"stop", "-t", "0", container}));
  auto stopped = list(container, "/data");
  ASSERT_TRUE(stopped) << long_text(stopped.error());
  EXPECT_EQ(names(*stopped), data_names);
  auto again = list(container, "/data");  // the mount is given back each time and taken again
  ASSERT_TRUE(again) << long_text(again.error());
}

}  // namespace
}  // namespace pemrow
