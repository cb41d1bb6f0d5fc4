/*
 * Tests the staging folder alone and then through download_item. The first tests look at
 * permissions and at what is refused, the later ones let a fake pipe server send cut or empty
 * replies. Each failed download must leave both the download folder and the staging folder empty.
 * TMPDIR points into the test's own folder, so the real temporary folder is not involved.
 */
#include "app-windows/files/sending/staging_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app-windows/files/extract/tar_fixture.h"
#include "app-windows/files/sending/download.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;

class Staging : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp());
    env_.set("TMPDIR", tmp().string());
  }
  fs::path tmp() const { return env_.dir() / "tmp"; }
  // Repeats the naming rule of open_staging_folder and must change with it.
  fs::path own() const { return tmp() / ("pemrow-downloads-" + std::to_string(::geteuid())); }
  pemrow::testing::TestEnv env_;
};

TEST_F(Staging, FolderIsTheUsersAloneAndFilesGoAwayWithTheirGuard) {
  auto folder = open_staging_folder("pemrow-downloads");
  ASSERT_TRUE(folder) << folder.error().text;
  struct stat info;
  // lstat does not follow links, so the mode seen is that of the entry itself.
  ASSERT_EQ(::lstat(own().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Kept outside the block, because the file has to be looked up after its guard is gone.
  std::string path;
  {
    auto file = StagingFile::create(*folder, ".tar");
    ASSERT_TRUE(file) << file.error().text;
    path = file->path();
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(path.ends_with(".tar"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(open_staging_folder("pemrow-downloads"));  // an existing folder of ours is fine
}

// Both obstacles are made by the same user, so it is the link and the mode bits that cause the
// refusals, not the owner.
TEST_F(Staging, RefusesAFolderPlacedByAnotherOrALinkInItsPlace) {
  fs::create_directories(env_.dir() / "elsewhere");
  fs::create_symlink(env_.dir() / "elsewhere", own());
  EXPECT_FALSE(open_staging_folder("pemrow-downloads"));
  // Removes the link only; its target stays.
  fs::remove(own());
  // The mode is set by a separate chmod because the umask would take bits from a newly made
  // folder.
  fs::create_directories(own());
  ::chmod(own().c_str(), 0777);
  auto open = open_staging_folder("pemrow-downloads");
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().text.find("open to others"), std::string::npos);
}

TEST_F(Staging, ACutDownloadLeavesNothingBehind) {
  std::string pipe = pipes::pipe_path(env_.dir() / "root", "docker");
  // With tar's 512-byte headers, the file's data starts at 1024. A cut at 600 therefore falls
  // inside the second header and one at 50000 inside the data, after 48976 of its bytes.
  std::string archive = testing::tar_of({{.name = "data/", .type = '5'}, {.name = "data/f", .data = std::string(100000, 'x')}});
  // Promises the length of the full archive, so each shorter body is recognisably cut.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nContent-Length: " +
                     std::to_string(archive.size()) + "\r\n\r\n";
  for (std::size_t cut : {std::size_t(0), std::size_t(600), std::size_t(50000)}) {
    SCOPED_TRACE(cut);
    pemrow::testing::FakePipeServer server(pipe, {{.chunks = {head + archive.substr(0, cut)}}});
    fs::create_directories(env_.dir() / "Downloads");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Must start at 0: download_item reports only chunks that hold bytes, so at cut 0 the callback
    // is not called at all.
    std::uint64_t last = 0;
    auto saved = runtime::block_on(download_item({.pipe = pipe, .container = "c", .path = "/data", .name = "data",
                                                  .is_folder = true, .downloads = (env_.dir() / "Downloads").string()},
                                                 cancel, [&](std::uint64_t received) { last = received; }));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "The download ended before the archive was complete. What was saved so far was removed.");
    EXPECT_EQ(last, cut);
    // Looks at the folder as a whole, so a half-extracted item under another name would be noticed
    // too.
    EXPECT_TRUE(fs::is_empty(env_.dir() / "Downloads"));
    EXPECT_TRUE(fs::is_empty(own()));
  }
}

// Unlike a cut, this reply is complete and simply has no body. It takes the branch for zero
// received bytes, which names the destination in its error and runs before any extraction.
TEST_F(Staging, AnEmptyReplyIsAFailureNotAnEmptyFolder) {
  std::string pipe = pipes::pipe_path(env_.dir() / "root", "docker");
  pemrow::testing::FakePipeServer server(pipe, {pemrow::testing::http_reply(200, "")});
  fs::create_directories(env_.dir() / "Downloads");
  // Both kinds matter: for a folder, extracting nothing could otherwise pass as saving an empty
  // one.
  for (bool is_folder : {true, false}) {
    auto saved = runtime::block_on(download_item({.pipe = pipe, .container = "c", .path = "/x", .name = "x",
                                                  .is_folder = is_folder,
                                                  .downloads = (env_.dir() / "Downloads").string()},
                                                 std::make_shared<std::atomic<bool>>(false), [](std::uint64_t) {}));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The archive does not contain " + (env_.dir() / "Downloads" / "x").string());
    EXPECT_TRUE(fs::is_empty(env_.dir() / "Downloads"));
  }
}

}  // namespace
}  // namespace pemrow::files
