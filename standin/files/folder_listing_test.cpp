/*
 * Runs list_folder against a real folder tree built afresh for each test, with a "secret" folder
 * placed beside the root. The links in the tree are chosen so that following them on this side
 * would lead out of the root, while following them as the container does would not. Successful
 * replies are written out as text and read back as the app's Listing, so the tests also cover the
 * form of the JSON. Refusals are checked on the raw reply.
 */
#include "standin/files/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app-windows/files/records/listing.h"
#include "tests/test_env/test_env.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;

// A container root beside a folder that no listing may reach.
class FolderListing : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "etc/ssl");
    fs::create_directories(root() / "usr/bin");
    fs::create_directories(root() / "tmp");
    fs::create_directories(env_.dir() / "secret");
    std::ofstream(env_.dir() / "secret" / "key") << "secret";
    std::ofstream(root() / "etc/passwd") << "root:x:0:0\n";
    std::ofstream(root() / "usr/bin/su") << "su";
    ::chmod((root() / "usr/bin/su").c_str(), 04755);
    ::chmod((root() / "tmp").c_str(), 01777);
    ::chmod((root() / "etc").c_str(), 0755);
    fs::create_symlink("usr/bin", root() / "bin");
    // An absolute target: it must lead to the root's own etc, not to the one of the machine
    // running the test.
    fs::create_symlink("/etc", root() / "abs");
    // Climbs more levels than the root has, so it must stop at the root.
    fs::create_symlink("../../../..", root() / "up");
    // The target is a real path on this side that has no counterpart beneath the root.
    fs::create_symlink(env_.dir() / "secret", root() / "host");
    fs::create_symlink("/etc/passwd", root() / "passwd");
    // O_PATH is enough, since the descriptor only serves as the starting point of the lookups.
    fd_ = ::open(root().c_str(), O_PATH | O_DIRECTORY);
  }
  void TearDown() override { ::close(fd_); }
  fs::path root() const { return env_.dir() / "root"; }

  // On a refusal or unreadable body it records a failure and returns an empty Listing, so the test
  // goes on to its other expectations.
  Listing listed(std::string_view path, std::size_t limit = 2000) {
    auto reply = list_folder(fd_, path, limit);
    EXPECT_EQ(reply.status, 200u) << reply.body.dump();
    auto listing = json::read_text<Listing>(reply.body.dump());
    EXPECT_TRUE(listing) << listing.error().text;
    return listing ? *listing : Listing{};
  }
  static std::vector<std::string> names(const Listing& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.name);
    return out;
  }

  pemrow::testing::TestEnv env_;
  int fd_ = -1;
};

TEST_F(FolderListing, ListsSortedEntriesWithModeWordsAndLinkTargets) {
  auto top = listed("/");
  EXPECT_EQ(top.path, "/");
  EXPECT_EQ(names(top), std::vector<std::string>({"abs", "bin", "etc", "host", "passwd", "tmp", "up", "usr"}));
  EXPECT_FALSE(top.truncated);
  // A missing name gives a default Entry, so the caller's comparison fails instead of the lookup
  // crashing.
  auto entry = [&](std::string_view name) {
    for (const auto& e : top.entries)
      if (e.name == name) return e;
    return Entry{};
  };
  EXPECT_EQ(entry("etc").mode, (1u << 31) | 0755);  // as the engine's path-stat reports /etc
  EXPECT_EQ(entry("tmp").mode, (1u << 31) | (1u << 20) | 0777);
  EXPECT_EQ(entry("bin").mode & (1u << 27), 1u << 27);
  EXPECT_EQ(entry("bin").link_target, "usr/bin");
  EXPECT_FALSE(entry("etc").link_target);
  ASSERT_TRUE(entry("etc").mtime);
  // su is the only file in usr/bin, and its size of 2 is the length of the text written in SetUp.
  auto su = listed("/usr/bin").entries.at(0);
  EXPECT_EQ(su.mode, (1u << 23) | 0755);
  EXPECT_EQ(su.size, 2);
}

TEST_F(FolderListing, PathsAndLinksResolveInsideTheRoot) {
  EXPECT_EQ(names(listed("/bin")), std::vector<std::string>({"su"}));
  EXPECT_EQ(names(listed("abs")), std::vector<std::string>({"passwd", "ssl"}));
  // Traced: "etc" is added and removed by the first "..", the next two find nothing to remove, and
  // the last "etc" remains.
  EXPECT_EQ(listed("/etc/../../..//etc/./").path, "/etc");
  // Links that lead out of the root on this side stay inside it, as they do in the container.
  EXPECT_EQ(names(listed("/up")), names(listed("/")));
  EXPECT_EQ(list_folder(fd_, "/host", 2000).status, 404u);
  // "up" ends at the root itself, and the secret folder lies beside the root, so there is no such
  // name there.
  EXPECT_EQ(list_folder(fd_, "/up/secret", 2000).status, 404u);
}

TEST_F(FolderListing, RefusalsSayWhy) {
  // The link resolves to etc/passwd, a file, so the open fails with ENOTDIR. The message names the
  // path asked for, not the link's target.
  auto file = list_folder(fd_, "/passwd", 2000);
  EXPECT_EQ(file.status, 400u);
  EXPECT_EQ(file.body["message"], "not a directory: /passwd");
  auto missing = list_folder(fd_, "/nope", 2000);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body["message"], "no such file or directory: /nope");
}

TEST_F(FolderListing, TruncatesAtTheLimitAfterSorting) {
  // Created from f9 down to f0, so the order of creation cannot pass for sorting.
  for (int i = 9; i >= 0; --i) std::ofstream(root() / "tmp" / ("f" + std::to_string(i)));
  auto cut = listed("/tmp", 3);
  EXPECT_EQ(names(cut), std::vector<std::string>({"f0", "f1", "f2"}));
  EXPECT_TRUE(cut.truncated);
  // Ten files at a limit of ten: a full listing is not a truncated one.
  EXPECT_FALSE(listed("/tmp", 10).truncated);
  EXPECT_TRUE(listed("/tmp", 1).truncated);
}

TEST_F(FolderListing, NamesThatAreNotUtf8AreReplaced) {
  // The byte 0xff occurs nowhere in UTF-8, so it comes back as U+FFFD, the three bytes ef bf bd.
  std::ofstream(root() / "tmp" / "bad\xff");
  auto listing = listed("/tmp");
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "bad\xef\xbf\xbd");
}

}  // namespace
}  // namespace pemrow::standin
