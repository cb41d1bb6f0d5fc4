/*
 * Builds small source trees, archives them and checks the outcome in two ways. TarReader gives the
 * entries as the project's own reader sees them, while header_modes walks the raw blocks to see
 * what a reader hides, such as long-name records. The fixture gives each test its own folder and a
 * cancel flag that the test can set. The failure cases check that the file is properly ended as
 * well as the error text.
 */
#include "app-windows/files/upload/upload_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app-windows/files/extract/tar_reader.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Read {
  std::string path;
  NodeKind kind;
  std::string link;
  std::string data;
};

// A failed next ends the loop, and so does an empty entry at the end of the archive. One read of
// at most 8192 bytes per entry is enough for the tiny files used here, and a failed read shows up
// as empty data.
std::vector<Read> entries_of(const std::string& archive) {
  auto reader = TarReader::open(archive);
  EXPECT_TRUE(reader);
  std::vector<Read> out;
  while (auto entry = reader->next()) {
    if (!*entry) break;
    std::string data(8192, '\0');
    auto n = reader->read(data);
    data.resize(n ? *n : 0);
    out.push_back({(*entry)->path, (*entry)->kind, (*entry)->link, data});
  }
  return out;
}

// The mode field of every header block, in archive order (long-name records included).
std::vector<std::string> header_modes(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 512 <= bytes.size();) {
    std::string_view block(bytes.data() + at, 512);
    // The first block of zeros is the end marker, as a real header holds at least its magic.
    if (block.find_first_not_of('\0') == std::string_view::npos) break;
    // These eight bytes at offset 257 mark the GNU form. The POSIX form has a different magic
    // here.
    EXPECT_EQ(block.substr(257, 8), std::string_view("ustar  \0", 8));
    out.push_back(std::string(block.substr(100, 7)));
    std::size_t size = std::stoull(std::string(block.substr(124, 11)), nullptr, 8);
    // Steps over the header and the content rounded up to whole blocks: 3 bytes give (3 + 511) /
    // 512 * 512 = 512, so the next header is 1024 further on. An empty entry moves on by 512 only.
    at += 512 + (size + 511) / 512 * 512;
  }
  return out;
}

// The archive lies beside the source tree, not in it, so it cannot end up among its own entries.
class UploadArchive : public ::testing::Test {
 protected:
  fs::path local() const { return env_.dir() / "local"; }
  std::string archive() const { return (env_.dir() / "upload.tar").string(); }
  pemrow::testing::TestEnv env_;
  std::atomic<bool> cancel_{false};
};

TEST_F(UploadArchive, FoldersAreWrittenSortedWithLinksAndLongNames) {
  fs::create_directories(local() / "docs/empty");
  std::ofstream(local() / "docs/B") << "b";
  std::ofstream(local() / "docs/Z") << "z";
  std::ofstream(local() / "docs/a") << "a";
  std::ofstream(local() / "docs" / std::string(95, 'n')) << "100";  // "docs/" + 95 = 100 bytes
  std::ofstream(local() / "docs" / std::string(96, 'm')) << "101";
  // Were the link followed, the entry would be a folder with the content of /etc below it.
  fs::create_symlink("/etc", local() / "docs/link");
  std::ofstream(local() / "ro.txt") << "read only";
  ::chmod((local() / "ro.txt").c_str(), 0400);
  std::ofstream(local() / "run.sh") << "#!/bin/sh";
  ::chmod((local() / "run.sh").c_str(), 0700);

  // The third item's name differs from its file name, which shows that the archive uses the item's
  // name and not the path.
  auto count = tar_upload_sources({{(local() / "docs").string(), "docs"},
                                   {(local() / "ro.txt").string(), "ro.txt"},
                                   {(local() / "run.sh").string(), "script"}},
                                  archive(), cancel_);
  ASSERT_TRUE(count) << count.error();
  // The docs folder, its seven children and the two single files make 10. The long-name record is
  // not counted.
  EXPECT_EQ(*count, 10u);
  auto entries = entries_of(archive());
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  // Byte order puts "B" and "Z" before "a". The run of m comes before the run of n, although it
  // was created later.
  EXPECT_EQ(paths, std::vector<std::string>({"docs/", "docs/B", "docs/Z", "docs/a", "docs/empty/", "docs/link",
                                             "docs/" + std::string(96, 'm'), "docs/" + std::string(95, 'n'),
                                             "ro.txt", "script"}));
  EXPECT_EQ(entries[5].kind, NodeKind::symlink);
  EXPECT_EQ(entries[5].link, "/etc");
  EXPECT_EQ(entries[1].data, "b");
  EXPECT_EQ(entries[6].data, "101");

  std::string bytes = read_file(archive());
  EXPECT_EQ(bytes.size() % 512, 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
  // One long-name record (mode 0): for the 101-byte name only. A runnable file stays runnable.
  EXPECT_EQ(header_modes(bytes), std::vector<std::string>({"0000755", "0000644", "0000644", "0000644", "0000755",
                                                           "0000644", "0000000", "0000644", "0000644", "0000444",
                                                           "0000755"}));
}

TEST_F(UploadArchive, CancelAndVanishedSourcesStillEndTheArchive) {
  fs::create_directories(local());
  std::ofstream(local() / "f") << "f";
  // Set before the call, so the first item stops before its header and the file holds only the two
  // end blocks.
  cancel_ = true;
  auto cancelled = tar_upload_sources({{(local() / "f").string(), "f"}}, archive(), cancel_);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Cancelled");
  EXPECT_EQ(read_file(archive()), std::string(1024, '\0'));
  cancel_ = false;
  auto gone = tar_upload_sources({{(local() / "f").string(), "f"}, {(local() / "gone").string(), "gone"}}, archive(),
                                 cancel_);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), (local() / "gone").string() + " changed while it was being uploaded");
  // "f" was written before the missing source was met, and it must still be readable afterwards.
  EXPECT_EQ(entries_of(archive()).size(), 1u);
  auto bytes = read_file(archive());
  EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
}

}  // namespace
}  // namespace pemrow::files
