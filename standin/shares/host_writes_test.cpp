// The host folder's writes that a container's change makes, each only while the name holds what
// the decision was based on: what stands there otherwise, the host's own since the decision, stays.

#include "standin/shares/host_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (!row.made && row.stands == Stands::link) {
      EXPECT_TRUE(fs::is_symlink(root / "p")) << row.what;
    }
  }
  fs::remove_all(root);
}

// The host changes a folder while the mirror empties it for a container's removal: what the host
// adds or saves over a file meanwhile stays, with the folder, and what it removes first is gone
// already; neither fails.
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
      {"a file replaced by a folder before it is removed", "a.txt", "p/a.txt",
       [&] {
         fs::remove(root / "p" / "a.txt");
         fs::create_directory(root / "p" / "a.txt");
       },
       false, "p/a.txt"},
      {"a file saved over the one looked at before it is removed", "a.txt", "p/a.txt",
       [&] {
         std::ofstream(root / "staged") << "the host's";
         fs::rename(root / "staged", root / "p" / "a.txt");
       },
       false, "p/a.txt"},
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
    if (row.left && fs::is_regular_file(root / row.left)) {
      std::ifstream kept(root / row.left);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "the host's") << row.what;
    }
  }
  fs::remove_all(root);
}

// A container's move put in place on the host takes its destination only from what the decision
// saw there: what the host put there since stays, and the moved entry with it, to be decided again.
TEST(HostWrites, AMoveTakesTheNameOnlyFromWhatTheDecisionSaw) {
  struct Row {
    const char* what;
    const char* stands;  // the host's file at the destination, if any
    bool decision_saw_it;
    bool moved;
  } rows[] = {
      {"a free name", nullptr, false, true},
      {"the host's file saved since the decision", "the host's", false, false},
      {"the file the decision replaces", "agreed", true, true},
  };
  fs::path root = fs::path(::testing::TempDir()) / ("host-move-" + std::to_string(getpid()));
  auto bytes_at = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const auto& row : rows) {
    fs::remove_all(root);
    fs::create_directories(root / "d");
    std::ofstream(root / "d" / "a") << "the container's";
    std::optional<EntryRecord> expected;
    if (row.stands) {
      std::ofstream(root / "b") << row.stands;
      struct stat st;
      ASSERT_EQ(lstat((root / "b").c_str(), &st), 0);
      if (row.decision_saw_it)
        expected = EntryRecord{sync::EntryKind::file, static_cast<std::uint64_t>(st.st_size),
                               st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, {}};
    }
    sync::Tree host{root.string(), {}};
    auto moved = move_entry(host, "d/a", "b", expected);
    ASSERT_TRUE(moved) << row.what << ": " << long_text(moved.error());
    EXPECT_EQ(*moved, row.moved) << row.what;
    EXPECT_EQ(bytes_at(root / "b"), row.moved ? "the container's" : row.stands) << row.what;
    EXPECT_EQ(fs::exists(root / "d" / "a"), !row.moved) << row.what;
  }
  // A source the host took away is no move at all: the caller decides again from a fresh look.
  fs::remove_all(root);
  fs::create_directories(root);
  sync::Tree host{root.string(), {}};
  auto gone = move_entry(host, "a", "b", std::nullopt);
  ASSERT_FALSE(gone);
  bool missing = false;
  for (const Error* at = &gone.error(); at; at = at->cause.get()) missing = missing || at->code == ENOENT;
  EXPECT_TRUE(missing) << long_text(gone.error());
  EXPECT_FALSE(fs::exists(root / "b"));
  // Nor is a destination inside the folder moved (the host moved the folder that holds it below
  // the source since the decision): the folder stays where it is, and the caller decides again.
  fs::remove_all(root);
  fs::create_directories(root / "a" / "b");
  sync::Tree moved_below{root.string(), {}};
  auto into_itself = move_entry(moved_below, "a", "a/b/c", std::nullopt);
  ASSERT_TRUE(into_itself) << long_text(into_itself.error());
  EXPECT_FALSE(*into_itself);
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  EXPECT_FALSE(fs::exists(root / "a" / "b" / "c"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace pemrow::standin
