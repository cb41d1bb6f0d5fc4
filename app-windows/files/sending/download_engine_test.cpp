// Downloads from a real engine: files and folders arrive with their bytes, links and times, under
// free names, and a missing path fails with the engine's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app-windows/files/sending/download.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/sha256.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;
using runtime::block_on;

// Gives the same lower-case form as sha256sum, high half of each byte first, so the two can be
// compared as text.
std::string hex_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string hex;
  for (auto byte : platform::sha256(bytes.str())) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 0xf];
  }
  return hex;
}

// Each test gets an engine on its own pipe and a container filled with known files. SetUp has a
// fixed order: the engine starts before TMPDIR is changed, and the container must run before the
// script can fill it.
class DownloadEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    pipe = pipes::pipe_path(env.dir() / "root", "docker");
    auto started = testing::Engine::start_on_pipe(pipe);
    ASSERT_TRUE(started) << started.error().text;
    engine = std::move(*started);
    // The staging folder goes under the test's own folder; set only now, since the engine's run
    // folder must stay within the 50 characters Podman allows it.
    env.set("TMPDIR", env.dir().string());
    fs::create_directories(downloads());
    // The container lives only as long as its sleep, so a test has 300 seconds to finish.
    auto id = engine->podman({"run", "-d", testing::Engine::image, "sleep", "300"});
    ASSERT_TRUE(id) << id.error().text;
    // The id is printed with a line end, which must not get into the request path.
    container = id->substr(0, id->find('\n'));
    // Chained with && so that a failing step fails the whole setup. The tree holds an empty
    // folder, a relative link, a second hard name for f and a random file of 40 times 65536 bytes,
    // 2621440 in all, too large to arrive in one small read.
    auto made = in_container("mkdir -p /data/sub /data/empty && printf hello > /data/f && "
                             "touch -d '2020-01-02 03:04:05' /data/f && ln -s ../f /data/sub/l && "
                             "dd if=/dev/urandom of=/data/sub/big bs=65536 count=40 2>/dev/null && "
                             "ln /data/f /data/hard");
    ASSERT_TRUE(made) << made.error().text;
  }
  Result<std::string> in_container(const std::string& script) {
    return engine->podman({"exec", container, "sh", "-c", script});
  }
  fs::path downloads() const { return env.dir() / "Downloads"; }
  // Runs the download to its end on the calling thread, with a cancel flag that stays false and
  // progress ignored.
  std::expected<Saved, std::string> download(const std::string& path, const std::string& name, bool is_folder) {
    return block_on(download_item({.pipe = pipe, .container = container, .path = path, .name = name,
                                   .is_folder = is_folder, .downloads = downloads().string()},
                                  std::make_shared<std::atomic<bool>>(false), [](std::uint64_t) {}));
  }
  // Whole seconds since the epoch; stoll stops at the line end of the output.
  std::int64_t container_mtime(const std::string& path) {
    return std::stoll(*in_container("stat -c %Y " + path));
  }

  // Declared first and so destroyed last, after the engine whose pipe lies in its folder.
  testing::TestEnv env;
  std::string pipe;
  std::unique_ptr<testing::Engine> engine;
  std::string container;
};

// The steps build on each other: the first downloads take the plain names, which is what forces
// the later ones to be numbered.
TEST_F(DownloadEngine, FilesAndFoldersArriveWholeUnderFreeNames) {
  auto file = download("/data/f", "f", false);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->destination, (downloads() / "f").string());
  struct stat info;
  ASSERT_EQ(::stat(file->destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, container_mtime("/data/f"));
  std::ifstream saved(file->destination);
  std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(text, "hello");

  auto folder = download("/data", "data", true);
  ASSERT_TRUE(folder) << folder.error();
  fs::path data = downloads() / "data";
  EXPECT_EQ(folder->destination, data.string());
  EXPECT_EQ(folder->outcome.skipped, 0u);
  // A folder without files has only its own archive entry to be made from.
  EXPECT_TRUE(fs::is_directory(data / "empty"));
  // Compares the stored target as text: it must stay relative and not be resolved to a path on
  // this side.
  EXPECT_EQ(fs::read_symlink(data / "sub/l"), "../f");
  // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
  std::string big_sum = *in_container("sha256sum /data/sub/big");
  EXPECT_EQ(big_sum.substr(0, 64), hex_sha256(data / "sub/big"));
  // Whichever of the two names the archive stores as a link, both must end up with the full bytes.
  EXPECT_EQ(hex_sha256(data / "hard"), hex_sha256(data / "f"));
  // The engine's archive rounds a time to the nearest second, where stat in the container cuts it.
  ASSERT_EQ(::stat((data / "sub/big").c_str(), &info), 0);
  // A file written at 10.7 seconds may arrive as 11 where stat says 10, hence the one second of
  // play.
  EXPECT_LE(std::abs(info.st_mtime - container_mtime("/data/sub/big")), 1);
  ASSERT_EQ(::stat((data / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, container_mtime("/data/f"));  // a whole second, set by touch

  // The same item again must leave the first copy alone and take the next free name, for folders
  // and files alike.
  auto again = download("/data", "data", true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->destination, (downloads() / "data (2)").string());
  auto file_again = download("/data/f", "f", false);
  ASSERT_TRUE(file_again);
  EXPECT_EQ(file_again->destination, (downloads() / "f (2)").string());

  // download_item picks the destination only after the reply has been read to its end, so a
  // refused request leaves nothing under the item's name.
  auto missing = download("/nowhere", "nowhere", false);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no such file or directory"), std::string::npos) << missing.error();
  EXPECT_FALSE(fs::exists(downloads() / "nowhere"));
  // Every staging file is gone again.
  EXPECT_TRUE(fs::is_empty(env.dir() / ("pemrow-downloads-" + std::to_string(::geteuid()))));
}

}  // namespace
}  // namespace pemrow::files
