// The host folder's writes that a container's change makes, each only while the name holds what
// the decision was based on: what stands there otherwise, the host's own since the decision, stays.

#include "standin/shares/host_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;

TEST(HostWrites, AFolderTakesTheNameOnlyFromWhatTheDecisionSaw) {
  enum class Stands { nothing, folder, file, link };
  struct Row {
    const char* what;
    Stands stands;
    bool expected_is_what_stands;  // the decision saw what stands (else it saw nothing)
    bool made;                     // the folder takes the name; else what stands is left as it is
  } rows[] = {
      {"a free name", Stands::nothing, false, true},
      {"a folder there already", Stands::folder, false, true},
      {"the host's file saved since the decision", Stands::file, false, false},
      {"the host's link made since the decision", Stands::link, false, false},
      {"the file the decision replaces", Stands::file, true, true},
      {"the link the decision replaces", Stands::link, true, true},
  };
  fs::path root = fs::path(::testing::TempDir()) / ("host-writes-" + std::to_string(getpid()));
  for (const auto& row : rows) {
    fs::remove_all(root);
    fs::create_directories(root);
    std::optional<EntryRecord> expected;
    if (row.stands == Stands::file) std::ofstream(root / "p") << "the host's";
    if (row.stands == Stands::link) fs::create_symlink("elsewhere", root / "p");
    if (row.stands == Stands::folder) fs::create_directory(root / "p");
    if (row.expected_is_what_stands && row.stands == Stands::file) {
      struct stat st;
      ASSERT_EQ(lstat((root / "p").c_str(), &st), 0);
      expected = EntryRecord{sync::EntryKind::file, static_cast<std::uint64_t>(st.st_size),
                             st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, {}};
    }
    if (row.expected_is_what_stands && row.stands == Stands::link) expected = EntryRecord{sync::EntryKind::symlink, 0, 0, "elsewhere"};
    sync::Tree host{root.string(), {}};
    Status made = make_folder(host, "p", 0755, expected);
    EXPECT_EQ(made.has_value(), row.made) << row.what;
    EXPECT_EQ(fs::is_directory(fs::symlink_status(root / "p")), row.made) << row.what;
    if (!row.made && row.stands == Stands::file) {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(root / "p"))) << row.what;
      std::ifstream kept(root / "p");
      std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes, "the host's") << row.what;
    }
    if (!row.made && row.stands == Stands::link) EXPECT_TRUE(fs::is_symlink(root / "p")) << row.what;
  }
  fs::remove_all(root);
}

// The host changes a folder while the mirror empties it for a container's removal: what the host
// adds meanwhile stays, with the folder, and what it removes first is gone already; neither fails.
TEST(HostWrites, ARemovalTheHostCrossesKeepsWhatItAddedAndFailsNothing) {
  fs::path root = fs::path(::testing::TempDir()) / ("host-removal-" + std::to_string(getpid()));
  struct Row {
    const char* what;
    const char* entry;    // in the folder "p" before the removal
    const char* touched;  // the entry the host changes at the moment the removal looks at it
    std::function<void()> meanwhile;
    bool emptied;
    const char* left;  // what stands afterwards, if anything
  } rows[] = {
      {"a file saved into the folder after its listing", "a.txt", "p/a.txt",
       [&] { std::ofstream(root / "p" / "new.txt") << "the host's"; }, false, "p/new.txt"},
      {"a folder below removed before it is opened", "sub/x.txt", "p/sub", [&] { fs::remove_all(root / "p" / "sub"); }, true,
       nullptr},
  };
  for (const auto& row : rows) {
    fs::remove_all(root);
    fs::create_directories((root / "p" / row.entry).parent_path());
    std::ofstream(root / "p" / row.entry) << "seen by both";
    sync::Tree host{root.string(), {}};
    auto removed = remove_allowed(host, "p", [&](const std::string& path) {
      if (path == row.touched) row.meanwhile();
      return true;
    });
    if (!removed) {
      ADD_FAILURE() << row.what << ": " << long_text(removed.error());
      continue;
    }
    EXPECT_EQ(*removed, row.emptied) << row.what;
    if (row.left) EXPECT_TRUE(fs::exists(root / row.left)) << row.what;
    else EXPECT_FALSE(fs::exists(root / "p")) << row.what;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace pemrow::standin
