// The mirror with the real agent on two local folders: the host folder and the copy a container
// would bind. Every wait is on a condition; the test's own limit is the only bound.

#include "standin/shares/mirror.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standin/shares/mirror_folders.h"
#include "standin/shares/served_agent.h"
#include "tests/test_env/eventually.h"

namespace pemrow::standin {
namespace {

using testing::eventually;

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Writes the file whole outside the watched folders, then moves it in: the agent sees a whole new
// version arrive at once.
void move_in(const fs::path& staging, const fs::path& file, const std::string& text) {
  fs::path staged = staging / ("staged-" + file.filename().string());
  write_text(staged, text);
  fs::rename(staged, file);
}

bool has_text(const fs::path& file, const std::string& text) { return read_text(file) == text; }

// Every entry below `root` with a file's bytes, a link's target or "/" for a folder, in order.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().lexically_relative(root).string();
    if (it->is_symlink(ec)) entries.push_back(path + " -> " + fs::read_symlink(it->path(), ec).string());
    else if (it->is_directory(ec)) entries.push_back(path + "/");
    else entries.push_back(path + " = " + read_text(it->path()).value_or("?"));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The quiet audit off: each test shows the mend of its own step, which the audit would otherwise
// bring about later.
MirrorOptions unaudited(fs::path host, fs::path copy, std::string agent, fs::path records,
                        std::function<void(const std::string&)> before_write_back = {}) {
  MirrorOptions options{std::move(host), std::move(copy), std::move(agent), std::move(records), std::move(before_write_back)};
  options.audit_after = std::chrono::milliseconds(0);
  return options;
}

class MirrorTest : public MirrorFolders {
 protected:
  void start(std::string agent = PEMROW_SYNC_BINARY, std::function<void(const std::string&)> hook = {}) {
    mirror_ = std::make_unique<Mirror>(unaudited(host_, copy_, agent, dir_ / "records.json", std::move(hook)));
  }
  bool copied() {
    return eventually([&] {
      auto status = mirror_->status();
      return status.initial_done || status.state == MirrorState::failed;
    }) && mirror_->status().initial_done;
  }
};

TEST_F(MirrorTest, FirstCopyThenEditsCrossBothWays) {
  write_text(host_ / "a.txt", "alpha");
  write_text(host_ / "sub" / "b.txt", "beta");
  write_text(host_ / "empty", "");
  fs::create_symlink("a.txt", host_ / "link");
  write_text(host_ / ".git" / "config", "[core]");
  write_text(host_ / "node_modules" / "x" / "index.js", "x");
  start();
  ASSERT_TRUE(copied()) << mirror_->status().error.value_or("");

  // The first copy, without the repository's metadata and without node_modules.
  EXPECT_EQ(read_text(copy_ / "a.txt"), "alpha");
  EXPECT_EQ(read_text(copy_ / "sub" / "b.txt"), "beta");
  EXPECT_EQ(read_text(copy_ / "empty"), "");
  EXPECT_EQ(fs::read_symlink(copy_ / "link"), "a.txt");
  EXPECT_FALSE(fs::exists(copy_ / ".git"));
  EXPECT_FALSE(fs::exists(copy_ / "node_modules"));
  EXPECT_EQ(mirror_->status().files, 3u);

  // Host edits reach the copy: a change, a new folder with a file, a move, a removal, a new empty file.
  write_text(host_ / "a.txt", "alpha 2");
  write_text(host_ / "new" / "c.txt", "gamma");
  fs::rename(host_ / "sub", host_ / "sub2");
  fs::remove(host_ / "empty");
  write_text(host_ / "host-empty", "");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "a.txt", "alpha 2"); }));
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "new" / "c.txt", "gamma"); }));
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "sub2" / "b.txt", "beta") && !fs::exists(copy_ / "sub"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(copy_ / "empty"); }));
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "host-empty", ""); }));

  // The container's edits come back: a new file, a file made empty then written (the agent reports
  // the empty file first), a folder, a link, a removal, a move.
  write_text(copy_ / "from-container.txt", "delta");
  {
    std::ofstream grown(copy_ / "grown.txt");
    grown.flush();
    std::this_thread::yield();
    grown << "written after";
  }
  fs::create_directories(copy_ / "made" / "deeper");
  fs::create_symlink("from-container.txt", copy_ / "container-link");
  fs::remove(copy_ / "new" / "c.txt");
  fs::rename(copy_ / "sub2" / "b.txt", copy_ / "sub2" / "b-moved.txt");
  EXPECT_TRUE(eventually([&] { return has_text(host_ / "from-container.txt", "delta"); }));
  EXPECT_TRUE(eventually([&] { return has_text(host_ / "grown.txt", "written after"); }));
  EXPECT_TRUE(eventually([&] { return fs::is_directory(host_ / "made" / "deeper"); }));
  EXPECT_TRUE(eventually([&] { return fs::is_symlink(host_ / "container-link"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(host_ / "new" / "c.txt"); }));
  EXPECT_TRUE(eventually([&] { return has_text(host_ / "sub2" / "b-moved.txt", "beta") && !fs::exists(host_ / "sub2" / "b.txt"); }));

  // What came back is not sent out again as a host edit, and nothing failed or conflicted.
  auto status = mirror_->status();
  EXPECT_EQ(status.failed, 0u) << status.writeback_error.value_or("");
  EXPECT_EQ(status.conflicts, 0u);
  EXPECT_EQ(status.state, MirrorState::mirroring);
  EXPECT_TRUE(status.relay_connected);
  mirror_->stop();
  EXPECT_FALSE(mirror_->status().relay_connected && mirror_->status().state == MirrorState::failed);
}

TEST_F(MirrorTest, ACopyStartedAgainKeepsWhatIsAlikeAndBringsBackWhatOnlyTheCopyHolds) {
  write_text(host_ / "kept.txt", "same");
  start();
  ASSERT_TRUE(copied());
  mirror_.reset();
  // Made while no mirror ran.
  write_text(copy_ / "copy-only.txt", "from the copy");
  start();
  ASSERT_TRUE(copied());
  EXPECT_EQ(mirror_->status().files, 0u) << "an unchanged file was sent again";
  EXPECT_TRUE(eventually([&] { return has_text(host_ / "copy-only.txt", "from the copy"); }));
}

// Changes made on either side while no mirror ran are applied once, each the way it was made:
// the records both sides agreed on at the stop tell which side changed.
TEST_F(MirrorTest, AStartAppliesWhatEachSideChangedWhileStopped) {
  for (const char* name : {"container.txt", "host.txt", "deleted-on-host.txt", "both.txt", "F/x.txt", "G/y.txt"}) {
    write_text(host_ / name, "base");
  }
  start();
  ASSERT_TRUE(copied());
  // Written just before the stop and never closed: the agent has not reported it yet.
  std::ofstream held(copy_ / "held.txt");
  held << "written at the stop" << std::flush;
  mirror_->stop();
  held.close();
  EXPECT_EQ(read_text(host_ / "held.txt"), "written at the stop");
  mirror_.reset();

  write_text(copy_ / "container.txt", "container");
  write_text(host_ / "host.txt", "host");
  fs::remove(host_ / "deleted-on-host.txt");
  write_text(copy_ / "both.txt", "container both");
  write_text(host_ / "both.txt", "host both, longer");
  fs::remove_all(copy_ / "F");
  fs::rename(host_ / "G", host_ / "G2");
  start();
  ASSERT_TRUE(copied());

  EXPECT_TRUE(eventually([&] { return has_text(host_ / "container.txt", "container"); }));
  EXPECT_EQ(read_text(copy_ / "host.txt"), "host");
  EXPECT_FALSE(fs::exists(copy_ / "deleted-on-host.txt"));
  EXPECT_FALSE(fs::exists(host_ / "deleted-on-host.txt"));
  EXPECT_FALSE(fs::exists(host_ / "F"));
  EXPECT_FALSE(fs::exists(copy_ / "G"));
  EXPECT_FALSE(fs::exists(host_ / "G"));
  EXPECT_EQ(read_text(copy_ / "G2" / "y.txt"), "base");
  EXPECT_EQ(read_text(host_ / "both.txt"), "host both, longer");
  // The copy refuses the host's version over the container's, which it never agreed on; once the
  // container's lands beside the host's, the host's is sent over it again.
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "both.txt", "host both, longer"); }));
  ASSERT_TRUE(eventually([&] { return mirror_->conflicts().size() == 1; }));
  EXPECT_EQ(read_text(host_ / mirror_->conflicts()[0].path), "container both");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / mirror_->conflicts()[0].path, "container both"); }));
  EXPECT_EQ(mirror_->status().failed, 0u) << mirror_->status().writeback_error.value_or("");
}

// A folder the container removed while no mirror ran goes from the host at the next start; a file
// the host saves into it anew (`mkdir F; save F/n`) in the instant after the folder went is a
// creation that removal never saw, and it reaches the copy.
TEST_F(MirrorTest, AStartRemovingAFolderTheContainerRemovedKeepsWhatTheHostMakesAnewThere) {
  write_text(host_ / "F" / "x.txt", "base");
  start();
  ASSERT_TRUE(copied());
  mirror_.reset();
  fs::remove_all(copy_ / "F");
  auto saved = std::make_shared<std::atomic<bool>>(false);  // the mirror calls its hook until it stops
  MirrorOptions options = unaudited(host_, copy_, PEMROW_SYNC_BINARY, dir_ / "records.json");
  options.after_folder_cleared = [this, saved](const std::string& path) {
    if (path != "F" || saved->exchange(true)) return;
    fs::create_directory(host_ / "F");
    move_in(dir_, host_ / "F" / "n.txt", "the host's");
  };
  mirror_ = std::make_unique<Mirror>(std::move(options));
  ASSERT_TRUE(copied());
  ASSERT_TRUE(saved->load());
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "F" / "n.txt", "the host's"); }));
  EXPECT_EQ(read_text(host_ / "F" / "n.txt"), "the host's");
  EXPECT_FALSE(fs::exists(host_ / "F" / "x.txt"));
}

// A transfer to the host cut short leaves its hidden temporary file; the next start sweeps it.
// A folder the container makes is written back to the host and watched there from then on.
TEST_F(MirrorTest, HostEditsInAFolderTheContainerMadeReachTheCopy) {
  start();
  ASSERT_TRUE(copied());
  fs::create_directories(copy_ / "made" / "deeper");
  ASSERT_TRUE(eventually([&] { return fs::is_directory(host_ / "made" / "deeper"); }));
  write_text(host_ / "made" / "x.txt", "from the host");
  write_text(host_ / "made" / "deeper" / "y.txt", "from the host");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "made" / "x.txt", "from the host"); }));
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "made" / "deeper" / "y.txt", "from the host"); }));
}

// The file system's clock moves in ticks: a host save of the same size within the tick of the
// last one leaves size and time as recorded. Each save here puts the recorded time back, as such
// a save leaves it, and still reaches the copy: moved in from outside the folder, saved through a
// file beside it, and rewritten in place.
TEST_F(MirrorTest, AHostSaveLeavingSizeAndTimeAsRecordedReachesTheCopy) {
  write_text(host_ / "f", "first");
  start();
  ASSERT_TRUE(copied());
  ASSERT_TRUE(eventually([&] { return has_text(copy_ / "f", "first"); }));
  struct stat recorded {};
  ASSERT_EQ(::stat((host_ / "f").c_str(), &recorded), 0);
  auto keep_time = [&](const fs::path& file) {
    const timespec times[2] = {recorded.st_atim, recorded.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  struct Save {
    const char* how;
    std::function<void(const std::string& bytes)> save;
  };
  const std::vector<Save> saves = {
      {"moved in from outside", [&](const std::string& bytes) {
         write_text(dir_ / "staged", bytes);
         keep_time(dir_ / "staged");
         fs::rename(dir_ / "staged", host_ / "f");
       }},
      {"saved through a file beside it", [&](const std::string& bytes) {
         write_text(host_ / ".f.swp", bytes);
         keep_time(host_ / ".f.swp");
         fs::rename(host_ / ".f.swp", host_ / "f");
       }},
      {"rewritten in place", [&](const std::string& bytes) {
         int fd = ::open((host_ / "f").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
         const timespec times[2] = {recorded.st_atim, recorded.st_mtim};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       }},
  };
  const char* versions[] = {"secnd", "third", "forth"};
  for (std::size_t i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(saves[i].how);
    saves[i].save(versions[i]);
    EXPECT_TRUE(eventually([&] { return has_text(copy_ / "f", versions[i]); })) << read_text(copy_ / "f").value_or("(none)");
  }
  EXPECT_EQ(mirror_->status().conflicts, 0u);
}

TEST_F(MirrorTest, AStartSweepsTheTemporaryFilesOfATransferCutShort) {
  write_text(host_ / ".a.txt.pemrow-sync~", "half");
  write_text(host_ / "sub" / ".b.pemrow-sync~", "half");
  write_text(host_ / "sub" / "kept.pemrow-sync~.txt", "kept");
  start();
  ASSERT_TRUE(copied());
  EXPECT_FALSE(fs::exists(host_ / ".a.txt.pemrow-sync~"));
  EXPECT_FALSE(fs::exists(host_ / "sub" / ".b.pemrow-sync~"));
  EXPECT_EQ(read_text(host_ / "sub" / "kept.pemrow-sync~.txt"), "kept");
  EXPECT_EQ(read_text(copy_ / "sub" / "kept.pemrow-sync~.txt"), "kept");
}

TEST_F(MirrorTest, BothSidesChangedLeavesAConflictCopyAndTheHostWins) {
  write_text(host_ / "src" / "shared.txt", "base");
  std::atomic<bool> raced = false;
  // The host changes the file at the moment the container's version is about to be written back.
  start(PEMROW_SYNC_BINARY, [&](const std::string& path) {
    if (path == "src/shared.txt" && !raced.exchange(true)) write_text(host_ / "src" / "shared.txt", "host version");
  });
  ASSERT_TRUE(copied());
  move_in(dir_, copy_ / "src" / "shared.txt", "container version");

  ASSERT_TRUE(eventually([&] { return mirror_->status().conflicts == 1; }));
  auto conflicts = mirror_->conflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_TRUE(conflicts[0].path.starts_with("src/shared.pemrow-conflict-")) << conflicts[0].path;
  EXPECT_TRUE(conflicts[0].path.ends_with("Z.txt")) << conflicts[0].path;
  EXPECT_EQ(conflicts[0].at.size(), 20u) << conflicts[0].at;
  EXPECT_EQ(read_text(host_ / conflicts[0].path), "container version");
  EXPECT_EQ(read_text(host_ / "src" / "shared.txt"), "host version");
  // The copy gets the host's version, and the conflict copy beside it.
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "src" / "shared.txt", "host version"); }));
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / conflicts[0].path, "container version"); }));
  EXPECT_EQ(mirror_->status().failed, 0u);
}

TEST_F(MirrorTest, TheContainerMovingItsVersionOverAHostEditLeavesAConflictCopy) {
  write_text(host_ / "app.js", "base");
  std::atomic<bool> raced = false;
  start(PEMROW_SYNC_BINARY, [&](const std::string& path) {
    if (path == "app.js" && !raced.exchange(true)) write_text(host_ / "app.js", "host version");
  });
  ASSERT_TRUE(copied());
  // An editor's save: the new version written beside the file, then moved over it.
  write_text(copy_ / "app.js.new", "container version");
  ASSERT_TRUE(eventually([&] { return has_text(host_ / "app.js.new", "container version"); }));
  fs::rename(copy_ / "app.js.new", copy_ / "app.js");

  ASSERT_TRUE(eventually([&] { return mirror_->status().conflicts == 1; }));
  auto conflicts = mirror_->conflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_TRUE(conflicts[0].path.starts_with("app.pemrow-conflict-") && conflicts[0].path.ends_with(".js")) << conflicts[0].path;
  EXPECT_EQ(read_text(host_ / conflicts[0].path), "container version");
  EXPECT_EQ(read_text(host_ / "app.js"), "host version");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "app.js", "host version"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(host_ / "app.js.new"); }));
}

// A folder renamed or removed beside a name that extends its own ("app.js" sorts between "app" and
// "app/x.txt"), on either side: what the folder held moves or goes with it.
TEST_F(MirrorTest, AFolderMovesAndGoesWholeBesideNamesThatExtendIt) {
  enum class Step { container_renames, host_renames, container_removes, host_removes };
  struct Case {
    const char* name;
    Step step;
  } steps[] = {{"container renames", Step::container_renames},
               {"host renames", Step::host_renames},
               {"container removes", Step::container_removes},
               {"host removes", Step::host_removes}};
  int run = 0;
  for (const char* sibling : {"app.js", "app-x", "app 2", "app+y"}) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.name) + " beside " + sibling);
      fs::path host = dir_ / std::to_string(run) / "host", copy = dir_ / std::to_string(run) / "copy";
      fs::path outside = dir_ / std::to_string(run++) / "outside";
      write_text(host / "app" / "x.txt", "v1");
      write_text(host / "app" / "sub" / "y.txt", "v1");
      write_text(host / sibling, "sibling");
      fs::create_directories(copy);
      fs::create_directories(outside);
      Mirror mirror(unaudited(host, copy, PEMROW_SYNC_BINARY, {}));
      ASSERT_TRUE(eventually([&] { return mirror.status().initial_done || mirror.status().state == MirrorState::failed; }));
      ASSERT_TRUE(mirror.status().initial_done) << mirror.status().error.value_or("");
      switch (step.step) {
        case Step::container_renames:
          fs::rename(copy / "app", copy / "app2");
          ASSERT_TRUE(eventually([&] { return fs::exists(host / "app2" / "x.txt") && !fs::exists(host / "app"); }));
          move_in(outside, copy / "app2" / "x.txt", "v2");
          move_in(outside, copy / "app2" / "sub" / "y.txt", "v2");
          EXPECT_TRUE(eventually([&] { return has_text(host / "app2" / "x.txt", "v2") && has_text(host / "app2" / "sub" / "y.txt", "v2"); }));
          break;
        case Step::host_renames:
          // A file saved into the folder just before it moves: both in one read of the watch.
          move_in(outside, host / "app" / "saved.txt", "saved");
          fs::rename(host / "app", host / "app2");
          ASSERT_TRUE(eventually([&] { return fs::exists(copy / "app2" / "x.txt") && !fs::exists(copy / "app"); }));
          move_in(outside, host / "app2" / "x.txt", "v2");
          move_in(outside, host / "app2" / "sub" / "y.txt", "v2");
          EXPECT_TRUE(eventually([&] { return has_text(copy / "app2" / "x.txt", "v2") && has_text(copy / "app2" / "sub" / "y.txt", "v2"); }));
          EXPECT_TRUE(eventually([&] { return has_text(copy / "app2" / "saved.txt", "saved"); }));
          EXPECT_FALSE(fs::exists(copy / "app"));
          break;
        case Step::container_removes:
          // Moved out of the copy: the agent reports the folder's removal alone.
          fs::rename(copy / "app", outside / "app");
          ASSERT_TRUE(eventually([&] { return !fs::exists(host / "app"); }));
          fs::create_directories(copy / "app" / "sub");
          move_in(outside, copy / "app" / "x.txt", "v2");
          move_in(outside, copy / "app" / "sub" / "y.txt", "v2");
          EXPECT_TRUE(eventually([&] { return has_text(host / "app" / "x.txt", "v2") && has_text(host / "app" / "sub" / "y.txt", "v2"); }));
          break;
        case Step::host_removes:
          fs::rename(host / "app", outside / "app");
          ASSERT_TRUE(eventually([&] { return !fs::exists(copy / "app"); }));
          fs::create_directories(host / "app" / "sub");
          move_in(outside, host / "app" / "x.txt", "v2");
          move_in(outside, host / "app" / "sub" / "y.txt", "v2");
          EXPECT_TRUE(eventually([&] { return has_text(copy / "app" / "x.txt", "v2") && has_text(copy / "app" / "sub" / "y.txt", "v2"); }));
          break;
      }
      // Both sides agree and hold every version once: no conflict copy, nothing put back.
      auto status = mirror.status();
      EXPECT_EQ(status.conflicts, 0u);
      EXPECT_EQ(status.failed, 0u) << status.writeback_error.value_or("");
      EXPECT_EQ(read_text(host / sibling), "sibling");
      EXPECT_EQ(read_text(copy / sibling), "sibling");
      mirror.stop();
      std::vector<std::string> host_names, copy_names;
      for (const auto& entry : fs::recursive_directory_iterator(host)) host_names.push_back(fs::relative(entry.path(), host).string());
      for (const auto& entry : fs::recursive_directory_iterator(copy)) copy_names.push_back(fs::relative(entry.path(), copy).string());
      std::sort(host_names.begin(), host_names.end());
      std::sort(copy_names.begin(), copy_names.end());
      EXPECT_EQ(host_names, copy_names);
      for (const auto& name : host_names) {
        if (fs::is_regular_file(host / name)) {
          EXPECT_EQ(read_text(host / name), read_text(copy / name)) << name;
        }
      }
    }
  }
}

// A folder the container removes while something on the host holds it open (a shell in it, an
// editor) keeps its watch until the last hold goes; a folder made anew at its name, by the host
// or by the container, is watched too.
TEST_F(MirrorTest, AFolderMadeAnewWhereAHeldOneWasRemovedIsWatched) {
  start();
  ASSERT_TRUE(copied());
  for (const char* maker : {"host", "container"}) {
    SCOPED_TRACE(std::string("made anew by the ") + maker);
    fs::path folder = std::string("held-") + maker;
    write_text(host_ / folder / "x.txt", "x");
    ASSERT_TRUE(eventually([&] { return has_text(copy_ / folder / "x.txt", "x"); }));
    int held = open((host_ / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    fs::remove_all(copy_ / folder);
    bool removed = eventually([&] { return !fs::exists(host_ / folder); });
    fs::create_directories((std::string(maker) == "host" ? host_ : copy_) / folder);
    bool made = removed && eventually([&] { return fs::is_directory(copy_ / folder) && fs::is_directory(host_ / folder); });
    // Written once the new folder is on both sides: only its watch tells of it.
    write_text(host_ / folder / "y.txt", "new");
    bool sent = made && eventually([&] { return has_text(copy_ / folder / "y.txt", "new"); });
    close(held);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(made);
    EXPECT_TRUE(sent);
  }
}

// The host saves a file, moves it away and makes a folder at its name before the mirror reads
// the events: the look at the save meets the folder and watches it before the file's move is
// read. That move, and a later change of the moved file, must leave the folder's watch alone.
// Done in the first copy's write-back of a file only the copy has, ahead of the events.
TEST_F(MirrorTest, AFileMovedAwayLeavesTheWatchOfAFolderMadeAtItsName) {
  write_text(copy_ / "c.txt", "from the copy");
  std::atomic<bool> changed = false;
  start(PEMROW_SYNC_BINARY, [&](const std::string&) {
    if (changed.exchange(true)) return;
    write_text(host_ / "a", "a file");
    fs::rename(host_ / "a", host_ / "a.d");
    fs::create_directory(host_ / "a");
  });
  ASSERT_TRUE(copied());
  ASSERT_TRUE(eventually([&] { return fs::is_directory(copy_ / "a") && has_text(copy_ / "a.d", "a file"); }));
  // A change of the moved file is the file's alone.
  write_text(host_ / "a.d", "changed");
  ASSERT_TRUE(eventually([&] { return has_text(copy_ / "a.d", "changed"); }));
  // Only the new folder's watch tells of this.
  write_text(host_ / "a" / "x.txt", "x");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "a" / "x.txt", "x"); })) << ::testing::PrintToString(listing(copy_));
}

// The container saves files into a folder at the moment the host moves that folder: the agent's
// reports name the folder's old path. Both sides end alike, with each of the container's files
// once, where the copy holds it.
TEST_F(MirrorTest, AContainersSavesIntoAFolderTheHostMovesMeanwhileEndAlike) {
  write_text(host_ / "a" / "x.txt", "x");
  write_text(host_ / "c" / "x.txt", "x");
  std::atomic<bool> raced = false;
  // The host moves the folder while the first of the container's files is on its way back.
  start(PEMROW_SYNC_BINARY, [&](const std::string& path) {
    if (path == "c/first.txt" && !raced.exchange(true)) {
      fs::rename(host_ / "c", host_ / "d");
      fs::create_directory(host_ / "c");
    }
  });
  ASSERT_TRUE(copied());
  auto alike = [&](const std::vector<std::string>& folders) {
    if (mirror_->status().pending != 0) return false;
    for (const auto& folder : folders) {
      if (fs::exists(host_ / folder) != fs::exists(copy_ / folder) || listing(host_ / folder) != listing(copy_ / folder)) return false;
    }
    return true;
  };
  auto sides = [&] { return "host:\n" + ::testing::PrintToString(listing(host_)) + "\ncopy:\n" + ::testing::PrintToString(listing(copy_)); };
  auto saved_once = [&](const std::string& name) {
    return has_text(host_ / "c" / name, "container") != has_text(host_ / "d" / name, "container");
  };
  pid_t agent = agent_serving(copy_);
  ASSERT_GT(agent, 0);

  // The agent reports the save only after the host's move is on its way to it: the copy's file
  // then moves with the folder.
  ASSERT_EQ(kill(agent, SIGSTOP), 0);
  move_in(dir_, copy_ / "a" / "g.txt", "container");
  fs::rename(host_ / "a", host_ / "b");
  bool rename_sent = eventually([&] { return unread_input(agent) > 0; });
  kill(agent, SIGCONT);
  ASSERT_TRUE(rename_sent);
  EXPECT_TRUE(eventually([&] { return alike({"a", "b"}) && has_text(host_ / "b" / "g.txt", "container"); })) << sides();
  EXPECT_FALSE(fs::exists(host_ / "a"));

  // The saves reported before the agent hears of the move, which the host makes while the first
  // is written back (and makes a folder at the old name): the others are begun on the host after
  // the move, one of them over a file the host holds under the folder's new name.
  ASSERT_EQ(kill(agent, SIGSTOP), 0);
  move_in(dir_, copy_ / "c" / "first.txt", "container");
  move_in(dir_, copy_ / "c" / "g.txt", "container");
  move_in(dir_, copy_ / "c" / "x.txt", "container");
  kill(agent, SIGCONT);
  EXPECT_TRUE(eventually([&] { return raced && alike({"c", "d"}) && saved_once("first.txt") && saved_once("g.txt"); })) << sides();
  // The container's x.txt is kept too: where the move took the file, or as a conflict copy.
  bool x_kept = has_text(host_ / "d" / "x.txt", "container") || has_text(host_ / "c" / "x.txt", "container");
  for (const auto& conflict : mirror_->conflicts()) {
    x_kept = x_kept || (conflict.path.find("x.pemrow-conflict-") != std::string::npos && has_text(host_ / conflict.path, "container"));
  }
  EXPECT_TRUE(x_kept) << sides();
  EXPECT_EQ(mirror_->status().failed, 0u) << mirror_->status().writeback_error.value_or("");
}

// The container removes or replaces a folder whose host side holds more than the copy saw: a
// nested repository's metadata the rules keep out of the copy, a file made a moment before and
// an edit not yet sent. Only what the container saw goes; the rest stays and comes back to the
// copy, and the container's replacement lands beside the folder.
TEST_F(MirrorTest, RemovingOrReplacingAFolderKeepsWhatTheContainerNeverSaw) {
  enum class Step { remove, rename_over };
  for (Step step : {Step::remove, Step::rename_over}) {
    SCOPED_TRACE(step == Step::remove ? "rm -rf" : "a folder moved over it");
    fs::path host = dir_ / (step == Step::remove ? "remove" : "rename") / "host";
    fs::path copy = host.parent_path() / "copy";
    write_text(host / "pkg" / ".git" / "HEAD", "ref: refs/heads/main");
    write_text(host / "pkg" / "seen.txt", "seen");
    write_text(host / "pkg" / "edited.txt", "v1");
    write_text(host / "other" / "new.txt", "replacement");
    fs::create_directories(copy);
    std::atomic<bool> raced = false;
    // The host makes a file and edits another just as the container's change is written back.
    Mirror mirror(unaudited(host, copy, PEMROW_SYNC_BINARY, {}, [&](const std::string& path) {
      bool moment = step == Step::remove ? path.starts_with("pkg") : path == "pkg";
      if (moment && !raced.exchange(true)) {
        write_text(host / "pkg" / "fresh.txt", "made a moment before");
        write_text(host / "pkg" / "edited.txt", "v2 from the host");
      }
    }));
    ASSERT_TRUE(eventually([&] { return mirror.status().initial_done || mirror.status().state == MirrorState::failed; }));
    ASSERT_TRUE(mirror.status().initial_done);
    ASSERT_FALSE(fs::exists(copy / "pkg" / ".git"));
    if (step == Step::remove) {
      // The host's fresh file can reach the copy while this removal runs: the folder then stays,
      // as it does for any `rm -rf` racing a write into it.
      std::error_code raced_removal;
      fs::remove_all(copy / "pkg", raced_removal);
    } else {
      fs::remove(copy / "pkg" / "seen.txt");
      fs::remove(copy / "pkg" / "edited.txt");
      ASSERT_TRUE(eventually([&] { return !fs::exists(host / "pkg" / "seen.txt") && !fs::exists(host / "pkg" / "edited.txt"); }));
      fs::rename(copy / "other", copy / "pkg");
    }
    EXPECT_TRUE(eventually([&] { return !fs::exists(host / "pkg" / "seen.txt"); }));
    EXPECT_TRUE(eventually([&] {
      return has_text(copy / "pkg" / "fresh.txt", "made a moment before") && has_text(copy / "pkg" / "edited.txt", "v2 from the host");
    }));
    EXPECT_EQ(read_text(host / "pkg" / ".git" / "HEAD"), "ref: refs/heads/main");
    EXPECT_EQ(read_text(host / "pkg" / "fresh.txt"), "made a moment before");
    EXPECT_EQ(read_text(host / "pkg" / "edited.txt"), "v2 from the host");
    EXPECT_FALSE(fs::exists(copy / "pkg" / ".git"));
    if (step == Step::rename_over) {
      // The container's folder, kept beside the host's under a conflict name, on both sides.
      ASSERT_TRUE(eventually([&] { return mirror.conflicts().size() == 1; }));
      std::string kept = mirror.conflicts()[0].path;
      EXPECT_TRUE(kept.starts_with("pkg.pemrow-conflict-")) << kept;
      EXPECT_EQ(read_text(host / kept / "new.txt"), "replacement");
      EXPECT_TRUE(eventually([&] { return has_text(copy / kept / "new.txt", "replacement"); }));
      EXPECT_FALSE(fs::exists(host / "other"));
    }
    EXPECT_EQ(mirror.status().failed, 0u) << mirror.status().writeback_error.value_or("");
  }
}

// Host names the frames cannot carry (bytes that are not UTF-8, a backslash) and a link whose
// target is not UTF-8 are left out, each reported once; the rest is mirrored, the session lives.
TEST_F(MirrorTest, NamesTheFramesCannotCarryAreSkippedAndReportedOnce) {
  write_text(host_ / "ok.txt", "fine");
  write_text(host_ / "back\\slash.txt", "skipped");
  write_text(host_ / "\xff\xfe.txt", "skipped");
  write_text(host_ / "caf\xe9" / "inside.txt", "skipped with its folder");
  fs::create_symlink("\xff-target", host_ / "odd-link");
  start();
  ASSERT_TRUE(copied()) << mirror_->status().error.value_or("");
  EXPECT_EQ(read_text(copy_ / "ok.txt"), "fine");
  auto status = mirror_->status();
  EXPECT_EQ(status.state, MirrorState::mirroring);
  std::vector<std::string> expected{"\\xff\\xfe.txt", "back\\slash.txt", "caf\\xe9", "odd-link"};
  EXPECT_EQ(status.skipped, expected);
  EXPECT_EQ(status.files, 1u);
  // Touched again, still reported once; the session goes on mirroring.
  write_text(host_ / "back\\slash.txt", "again");
  write_text(host_ / "after.txt", "after");
  EXPECT_TRUE(eventually([&] { return has_text(copy_ / "after.txt", "after"); }));
  EXPECT_EQ(mirror_->status().skipped, expected);
  EXPECT_TRUE(mirror_->status().relay_connected);
  std::vector<std::string> copied_names;
  for (const auto& entry : fs::directory_iterator(copy_)) copied_names.push_back(entry.path().filename().string());
  std::sort(copied_names.begin(), copied_names.end());
  EXPECT_EQ(copied_names, (std::vector<std::string>{"after.txt", "ok.txt"}));
}

TEST_F(MirrorTest, ReportsThroughAHostLinkNeverLeaveTheHostFolder) {
  fs::path outside = dir_ / "outside";
  write_text(outside / "victim.txt", "untouched");
  fs::permissions(outside / "victim.txt", fs::perms(0644));
  fs::create_symlink(outside, host_ / "out");
  write_text(host_ / "inside.txt", "inside");
  start(HOSTILE_AGENT_BINARY);
  ASSERT_TRUE(eventually([&] { return has_text(host_ / "done.txt", "done"); }));

  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(read_text(outside / "victim.txt"), "untouched");
  EXPECT_EQ(fs::status(outside / "victim.txt").permissions(), fs::perms(0644));
  EXPECT_EQ(read_text(host_ / "inside.txt"), "inside");
  EXPECT_FALSE(fs::exists(host_ / "stolen.txt"));
  EXPECT_EQ(fs::read_symlink(host_ / "out"), outside);
  EXPECT_FALSE(fs::exists(host_ / ".git"));
  EXPECT_FALSE(fs::exists(host_ / "sub" / "node_modules"));
  // No set-user-id or set-group-id bit, and no write for others the user's umask withholds.
  mode_t mask = umask(0);
  umask(mask);
  for (const char* name : {"tool.sh", "shared"}) {
    auto mode = static_cast<mode_t>(fs::status(host_ / name).permissions());
    EXPECT_EQ(mode & 06000, 0u) << name;
    EXPECT_EQ(mode & mask & 0022, 0u) << name;
  }
  auto status = mirror_->status();
  EXPECT_GE(status.failed, 8u);
  EXPECT_TRUE(status.writeback_error.has_value());
}

// The agent answers busy to a removal, a rename or a link over a change of the container's it
// has not reported yet, then reports it: the container's version comes back (at its name where the
// host removed it, beside the host's link as a conflict copy), and the host's change is sent again
// and lands.
TEST_F(MirrorTest, ABusyAnswerToARemovalRenameOrLinkBringsTheContainersVersionBack) {
  enum class Step { remove, rename, link };
  for (Step step : {Step::remove, Step::rename, Step::link}) {
    SCOPED_TRACE(step == Step::remove ? "remove" : step == Step::rename ? "rename" : "link");
    fs::path host = dir_ / std::to_string(static_cast<int>(step)) / "host", copy = host.parent_path() / "copy";
    write_text(host / "edited.txt", "base");
    fs::create_directories(copy);
    Mirror mirror(unaudited(host, copy, BUSY_AGENT_BINARY, {}));
    ASSERT_TRUE(eventually([&] { return mirror.status().initial_done || mirror.status().state == MirrorState::failed; }));
    ASSERT_TRUE(mirror.status().initial_done);
    if (step == Step::remove) fs::remove(host / "edited.txt");
    if (step == Step::rename) fs::rename(host / "edited.txt", host / "renamed.txt");
    if (step == Step::link) {
      // Replaced in one step, as a save does: a removal first would let the container's version
      // come back in between, as a change on one side beats a removal on the other.
      // Made under a name the mirror leaves alone, so that the one change it sees is the replacement.
      fs::create_symlink("elsewhere", host / ".edited.txt.pemrow-sync~");
      fs::rename(host / ".edited.txt.pemrow-sync~", host / "edited.txt");
    }
    if (step == Step::link) {
      // Two different versions of one name: the host's link keeps it, the container's file lies beside.
      ASSERT_TRUE(eventually([&] { return mirror.conflicts().size() == 1; }));
      EXPECT_EQ(read_text(host / mirror.conflicts()[0].path), "the container's version");
      EXPECT_TRUE(mirror.conflicts()[0].path.starts_with("edited.pemrow-conflict-")) << mirror.conflicts()[0].path;
      EXPECT_EQ(fs::read_symlink(host / "edited.txt"), "elsewhere");
    } else {
      // The container's change beats the host's removal (a rename removes the old name): it
      // comes back at its own name, and nothing conflicts.
      ASSERT_TRUE(eventually([&] { return has_text(host / "edited.txt", "the container's version"); }));
      EXPECT_TRUE(mirror.conflicts().empty());
    }
    if (step == Step::rename) {
      EXPECT_EQ(read_text(host / "renamed.txt"), "base");
    }
    EXPECT_TRUE(mirror.status().relay_error.value_or("").find("busy") != std::string::npos) << mirror.status().relay_error.value_or("");
    EXPECT_EQ(mirror.status().failed, 0u) << mirror.status().writeback_error.value_or("");
  }
}

// Changes of the container's that no report told of (the agent here loses the reports): once the mirror has been quiet for a while after changes, it compares both sides with the
// records, and each change comes to the host as its report would have brought it. Nothing goes
// from either side.
TEST_F(MirrorTest, AQuietMirrorComparesBothSidesAndMendsWhatNoReportTold) {
  write_text(host_ / "keep.txt", "keep");
  write_text(host_ / "unreported-edit.txt", "the host's");
  MirrorOptions options = unaudited(host_, copy_, FORGETFUL_AGENT_BINARY, dir_ / "records.json");
  options.audit_after = std::chrono::milliseconds(50);
  mirror_ = std::make_unique<Mirror>(std::move(options));
  ASSERT_TRUE(copied()) << mirror_->status().error.value_or("");
  // A new file, an edit of one the record says both sides agree on, a new folder with a file.
  move_in(dir_, copy_ / "unreported-new.txt", "made in the container");
  move_in(dir_, copy_ / "unreported-edit.txt", "the container's edit");
  write_text(dir_ / "staged-folder" / "inner.txt", "inside");
  fs::rename(dir_ / "staged-folder", copy_ / "unreported-folder");
  // The host's change afterwards, which reaches the copy: the quiet after it is compared.
  write_text(host_ / "later.txt", "later");
  const std::vector<std::string> both = {"keep.txt = keep",
                                         "later.txt = later",
                                         "unreported-edit.txt = the container's edit",
                                         "unreported-folder/",
                                         "unreported-folder/inner.txt = inside",
                                         "unreported-new.txt = made in the container"};
  EXPECT_TRUE(eventually([&] { return listing(host_) == both && listing(copy_) == both; }))
      << ::testing::PrintToString(listing(host_)) << " / " << ::testing::PrintToString(listing(copy_));
  EXPECT_EQ(mirror_->status().audit_mends, 4u);
  EXPECT_GE(mirror_->status().audits, 1u);
  EXPECT_TRUE(mirror_->conflicts().empty());
}

// The container put a file where the records hold a folder, and no report told of it: every write
// of the host's below the folder is refused, and the copy holds nothing at the written path. The
// folders above a refused path are asked for too: the file comes to the host beside the host's
// folder, which then takes the name in the copy, and the two sides end alike.
TEST_F(MirrorTest, AFileTheCopyKeepsWhereTheRecordsHoldAFolderIsAskedForWhenAWriteBelowIsRefused) {
  write_text(host_ / "unreported-folder" / "old.txt", "old");
  start(FORGETFUL_AGENT_BINARY);
  ASSERT_TRUE(copied()) << mirror_->status().error.value_or("");
  fs::rename(copy_ / "unreported-folder", dir_ / "taken-away");
  move_in(dir_, copy_ / "unreported-folder", "the container's file");
  write_text(host_ / "unreported-folder" / "new.txt", "the host's");
  auto alike = [&] {
    auto host = listing(host_);
    return host == listing(copy_) && std::ranges::count(host, "unreported-folder/new.txt = the host's") == 1 &&
           std::ranges::count_if(host, [](const std::string& entry) {
             return entry.starts_with("unreported-folder.pemrow-conflict-") && entry.ends_with(" = the container's file");
           }) == 1;
  };
  EXPECT_TRUE(eventually(alike)) << ::testing::PrintToString(listing(host_)) << " / " << ::testing::PrintToString(listing(copy_));
}

TEST_F(MirrorTest, AnAgentThatCannotStartFailsTheMirror) {
  start((dir_ / "no-such-agent").string());
  ASSERT_TRUE(eventually([&] { return mirror_->status().state == MirrorState::failed; }));
  auto status = mirror_->status();
  EXPECT_FALSE(status.initial_done);
  EXPECT_TRUE(status.error.has_value());
}

}  // namespace
}  // namespace pemrow::standin
