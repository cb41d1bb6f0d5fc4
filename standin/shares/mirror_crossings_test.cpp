// A change on one side of the mirror crossing a change on the other at the same name or its
// folder, each made to meet at one chosen step: the real agent held (traced) while both sides
// change, or the host changed at the moment a container's change is written back. However the
// crossing is settled, once both sides are quiet they hold the same entries, and nothing either
// side wrote and did not itself remove is lost: it stands at its path, or beside it as a
// conflict copy.

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sync/proto/codec.h"
#include "pemrow-sync/tests/syscall_hold.h"
#include "standin/shares/mirror.h"
#include "standin/shares/mirror_folders.h"
#include "standin/shares/mirror_sides.h"
#include "standin/shares/served_agent.h"
#include "tests/test_env/eventually.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A file a side wrote, which both sides must hold once the crossing is settled: at its path (or
// at the other path it may rightly be carried to), or at a conflict copy of it or of a folder
// above it.
struct Written {
  std::string path;
  std::string bytes;
  std::string or_at = {};

  bool on(const SideTree& side) const { return holds(side, path, bytes) || (!or_at.empty() && holds(side, or_at, bytes)); }
};

// The sender held where it waits for the host's events, the next time it comes there once `hold`
// is set, until `go`: the mirror's write-backs go on meanwhile, and their host events wait to be
// read all at once, as on a loaded machine. Shared by the hook, as the mirror outlives the body.
struct SenderGate {
  std::atomic<bool> hold = false, held = false, go = false;
  std::atomic<int> waits = 0;

  static std::function<void()> hook(std::shared_ptr<SenderGate> gate) {
    return [gate] {
      gate->waits += 1;
      if (!gate->hold.exchange(false)) return;
      gate->held = true;
      (void)eventually([&] { return gate->go.load(); });
    };
  }
};

class MirrorCrossingTest : public MirrorFolders {
 protected:
  // Starts the mirror on the real agent and waits for the first copy.
  void start(std::function<void(const std::string&)> before_write_back = {},
             std::function<void(const std::string&)> before_receipt_opened = {},
             std::function<void(const std::string&)> before_host_move = {},
             std::function<void(const std::string&)> after_folder_cleared = {},
             std::function<void(const std::string&)> before_recheck = {}) {
    MirrorOptions options = mirror_options();
    options.before_write_back = std::move(before_write_back);
    options.before_receipt_opened = std::move(before_receipt_opened);
    options.before_host_move = std::move(before_host_move);
    options.after_folder_cleared = std::move(after_folder_cleared);
    options.before_recheck = std::move(before_recheck);
    start_with(std::move(options));
  }

  // The mirror of the test's folders on the real agent, with no hooks, and without the quiet audit:
  // each test shows the mend of its own crossing, which the audit would otherwise bring about later.
  MirrorOptions mirror_options() const {
    MirrorOptions options{host_, copy_, PEMROW_SYNC_BINARY, dir_ / "records.json", {}};
    options.audit_after = std::chrono::milliseconds(0);
    return options;
  }

  // Starts the mirror with options of the test's own and waits for the first copy.
  void start_with(MirrorOptions options) {
    mirror_ = std::make_unique<Mirror>(std::move(options));
    ASSERT_TRUE(eventually([&] { return mirror_->status().initial_done || mirror_->status().state == MirrorState::failed; }));
    ASSERT_TRUE(mirror_->status().initial_done) << mirror_->status().error.value_or("");
  }

  // Once `gate.armed` is set, holds the reader at the container's next report of `path`, before it is
  // decided on, until `gate.go` is set. Shared, as the mirror outlives the test's body.
  struct ReportGate {
    std::atomic<bool> armed = false, held = false, go = false;
  };
  static void hold_report(MirrorOptions& options, std::shared_ptr<ReportGate> gate, std::string path) {
    options.before_write_back = [gate, path = std::move(path)](const std::string& at) {
      if (at != path || !gate->armed.exchange(false)) return;
      gate->held = true;
      (void)eventually([&] { return gate->go.load(); });
    };
  }

  // Holds the sender at its next wait, woken by a host file of the test's (`w`, holding `bytes`,
  // which then stands on both sides); it goes on once `gate.go` is set.
  bool hold_sender(SenderGate& gate, const std::string& bytes = "the host's") {
    gate.hold = true;
    write_text(host_ / "w", bytes);
    return eventually([&] { return gate.held.load(); });
  }

  // Starts the mirror and holds its sender at its next wait, so that what the host does next is
  // read at once when `gate->go` is set.
  void start_with_sender_held(const std::shared_ptr<SenderGate>& gate) {
    MirrorOptions options = mirror_options();
    options.before_watch_wait = SenderGate::hook(gate);
    ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
    ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  }

  // What a test's hook did, kept here: the mirror calls its hooks until it stops, after the body.
  std::atomic<bool> hooked_ = false;  // the hook acted (it acts once)
  std::atomic<bool> hook_done_ = false;
  std::atomic<bool> hook_sent_ = false;

  // Written whole beside the tree, then moved in, as an editor or an unpacker saves.
  void save(const fs::path& file, const std::string& bytes) {
    write_text(dir_ / "staged", bytes);
    fs::create_directories(file.parent_path());
    fs::rename(dir_ / "staged", file);
  }

  // Saves as `save` does, at a time of its own: two saves within one tick of the file system's
  // clock leave the same time.
  void save_at(const fs::path& file, const std::string& bytes, const timespec& time) {
    write_text(dir_ / "staged", bytes);
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "staged").c_str(), times, 0), 0);
    fs::create_directories(file.parent_path());
    fs::rename(dir_ / "staged", file);
  }
  void save_in_tick(const fs::path& file, const std::string& bytes) { save_at(file, bytes, {1'700'000'000, 0}); }

  // Both sides come to hold the same entries, with every file in `kept` on each, and nothing in
  // `gone` on either; then no conflict copy repeats the file it was made for (but for one the host
  // held as it is `before`), and nothing failed.
  void expect_settled(const std::vector<Written>& kept, const std::vector<std::string>& gone = {}, const SideTree& before = {}) {
    auto as_wanted = [&](const SideTree& host, const SideTree& copy) {
      for (const auto& file : kept) {
        if (!file.on(host) || !file.on(copy)) return false;
      }
      for (const auto& path : gone) {
        if (host.contains(path) || copy.contains(path)) return false;
      }
      return true;
    };
    bool settled = eventually([&] {
      if (mirror_->status().pending != 0) return false;
      auto host = tree_of(host_), copy = tree_of(copy_);
      return host == copy && as_wanted(host, copy);
    });
    auto host = tree_of(host_), copy = tree_of(copy_);
    auto status = mirror_->status();
    std::string wanted;
    for (const auto& file : kept) wanted += file.path + (file.or_at.empty() ? "" : " or " + file.or_at) + " = " + file.bytes + " on both sides\n";
    for (const auto& path : gone) wanted += path + " on neither side\n";
    EXPECT_TRUE(settled) << "the sides never settled as wanted (pending " << status.pending << ", failed " << status.failed
                         << ", " << status.writeback_error.value_or("no write-back error") << ")\nwanted:\n" << wanted
                         << "differing:\n" << difference(host, copy) << "host:\n" << shown(host) << "copy:\n" << shown(copy);
    EXPECT_EQ(needless_conflict_copies(host, before), std::vector<std::string>{}) << shown(host);
    EXPECT_EQ(status.failed, 0u) << status.writeback_error.value_or("");
  }
};

// The mirror's watch has handed over every host event made so far: nothing is left to read on its
// inotify descriptor, the one such descriptor of this process.
bool host_events_read() {
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code unread;
    if (fs::read_symlink(fd.path(), unread).string() != "anon_inode:inotify") continue;
    int left = 0;
    return ::ioctl(std::stoi(fd.path().filename().string()), FIONREAD, &left) == 0 && left == 0;
  }
  return false;
}

// The thread `tid` of this process is blocked in poll, where the sender waits for the host's
// events: from there it reads them without taking the mirror's lock, which the hooks of a
// container's change hold.
bool waits_in_poll(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  syscall >> number;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// The agent held while both sides change, then let go once the host's request is on its way to
// it: the agent meets the container's change first, then the host's request that crosses it.
// The bytes a frame takes on its way to the agent, its length among them.
int wire_size(const sync::Frame& frame) {
  std::vector<std::uint8_t> bytes;
  sync::encode_frame(bytes, frame);
  return static_cast<int>(bytes.size());
}

class HeldAgent {
 public:
  explicit HeldAgent(const fs::path& copy) : pid_(agent_serving(copy)), hold_(pid_) {}
  bool held() const { return pid_ > 0 && hold_.attached(); }
  // Lets the agent go once the mirror has written a request to it, or `bytes` of requests.
  bool release_once_sent(int bytes = 1) {
    bool written = sent(bytes);
    hold_.release();
    return written;
  }
  // Waits, the agent held, until the mirror has written `bytes` that the agent has not read.
  bool sent(int bytes = 1) { return eventually([&] { return unread_input(pid_) >= bytes; }); }
  // Lets the agent run until it is about to enter one of `calls`; it stays held there.
  bool until_entering(std::initializer_list<long> calls) { return hold_.until_entering(calls); }
  // Lets the agent run until it has just come back from one of `calls` (with `returning`, where
  // given: a failure is the negated error number); it stays held there.
  bool until_leaving(std::initializer_list<long> calls, std::optional<long> returning = {}) {
    return hold_.until_leaving(calls, returning);
  }
  // Lets the agent run until it has just read all that the mirror has written to it so far, which
  // the caller saw sent: held there, before it acts on any of it. However the agent's reads divide
  // what the mirror writes (and whatever more the mirror sent meanwhile), the last of them leaves
  // nothing unread.
  bool until_read_all() {
    while (hold_.until_leaving({SYS_read}))
      if (unread_input(pid_) == 0) return true;
    return false;
  }
  void release() { hold_.release(); }

 private:
  pid_t pid_;
  sync::SyscallHold hold_;
};

// The host saves a file at a name where the container has just made a folder with a file in it,
// neither side having seen the other's: the folder and its file are the container's work, the
// file the host's, and neither replaces the other.
TEST_F(MirrorCrossingTest, AHostFileSavedWhereTheContainerMadeAFolderKeepsBoth) {
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(copy_ / "p");
  write_text(copy_ / "p" / "x.txt", "the container's");
  save(host_ / "p", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  expect_settled({{"p", "the host's"}, {"p/x.txt", "the container's"}});
}

// The host removes a folder (`rm -rf`) at the moment the container's first file written into it is
// being put in place on the host, while the container goes on writing files there. Each of those
// writes returned: a creation beats the removal crossing it, and every file stays on both sides.
// What the host removed and nobody changed goes.
TEST_F(MirrorCrossingTest, AHostRemovalCrossingTheContainersWritesIntoTheFolderKeepsThem) {
  write_text(host_ / "d" / "old.txt", "seen by both");
  start([this](const std::string& path) {
    std::error_code unremoved;  // seen below: the host's old file never goes
    if (path.starts_with("d/") && !hooked_.exchange(true)) fs::remove_all(host_ / "d", unremoved);
  });
  std::vector<Written> kept;
  for (int i = 0; i < 10; ++i) {
    Written file{"d/c" + std::to_string(i) + ".txt", "the container's " + std::to_string(i)};
    // The removal reaching the copy can take the folder from under a write, which then fails as
    // the container's own would: only the writes that returned are the container's to keep.
    write_text(dir_ / "staged", file.bytes);
    std::error_code failed;
    fs::create_directories((copy_ / file.path).parent_path(), failed);
    if (!failed) fs::rename(dir_ / "staged", copy_ / file.path, failed);
    if (!failed) kept.push_back(std::move(file));
  }
  ASSERT_FALSE(kept.empty());
  ASSERT_TRUE(eventually([&] { return !fs::exists(host_ / "d" / "old.txt"); }));
  expect_settled(kept, {"d/old.txt"});
}

// The host removes a folder (`rm -rf d`) at the moment the container's file written into it is
// being put in place on the host, and the removal reaches the agent before anything else the
// mirror sends: the container's file, whose write returned, is a creation the removal cannot beat,
// so it stays on both sides.
TEST_F(MirrorCrossingTest, AHostRemovalSentWhileTheContainersFileIsPutInPlaceKeepsIt) {
  fs::create_directories(host_ / "d");
  start([this](const std::string& path) {
    if (path != "d/c.txt" || hooked_.exchange(true)) return;
    HeldAgent agent(copy_);
    fs::remove_all(host_ / "d");
    hook_sent_ = agent.held() && agent.release_once_sent();
    hook_done_ = true;
  });
  save(copy_ / "d" / "c.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "the host's removal was never sent";
  expect_settled({{"d/c.txt", "the container's"}});
}

// The host removes a file (`rm f`) as the container saves it anew, in the instant the agent takes it
// aside for the removal: the copy reports the container's file, which the host takes back, and
// refuses the host's removal. The host then moves the file on
// (`mv f b/f`) in the instant before the mirror decides it again: the copy holds the container's
// file at the old name, so the host's move takes it there too, and it stands at the new name alone.
TEST_F(MirrorCrossingTest, AContainersSaveTakenBackAcrossARefusedHostRemovalThenMovedByTheHostLeavesNothingBehind) {
  write_text(host_ / "f", "seen by both");
  fs::create_directories(host_ / "b");
  start({}, {}, {}, {}, [this](const std::string& path) {
    std::error_code unmoved;  // seen below: the file stays at its old name on the host
    if (path == "f" && fs::exists(host_ / "f") && !hooked_.exchange(true)) fs::rename(host_ / "f", host_ / "b" / "f", unmoved);
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "f");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "f"}))) << "the host's removal was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_renameat2})) << "the agent never took the file aside for the host's removal";
  save(copy_ / "f", "the container's, saved anew");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the file was never decided again";
  expect_settled({{"b/f", "the container's, saved anew"}}, {"f"});
}

// The same, with the host's watch reading the mirror's own write-back of the container's save before
// the copy's refusal of the removal comes (a save large enough to be reported before the answer is
// written): the host, whose record of the file went with the removal it counted on, decides the
// file only once the removal is answered, from the refusal, and the host's move takes the file in
// the copy as well.
TEST_F(MirrorCrossingTest, AContainersSaveWrittenBackBeforeTheRefusalOfAHostRemovalIsDecidedOnTheRefusal) {
  write_text(host_ / "f", "seen by both");
  fs::create_directories(host_ / "b");
  struct WriteBackSeen {
    std::atomic<bool> armed = false, read = false;
  };
  auto seen = std::make_shared<WriteBackSeen>();
  MirrorOptions options = mirror_options();
  options.before_recheck = [this](const std::string& path) {
    std::error_code unmoved;  // seen below: the file stays at its old name on the host
    if (path == "f" && fs::exists(host_ / "f") && !hooked_.exchange(true)) fs::rename(host_ / "f", host_ / "b" / "f", unmoved);
  };
  // Where the watch comes back to its wait with the host's events all read and the save written
  // back, it has handled the write-back's own events.
  options.before_watch_wait = [seen, host = host_] {
    if (seen->armed && fs::exists(host / "f") && host_events_read()) seen->read = true;
  };
  start_with(std::move(options));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "f");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "f"}))) << "the host's removal was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_renameat2})) << "the agent never took the file aside for the host's removal";
  const std::string saved(100 * 1024, 's');
  save(copy_ / "f", saved);
  seen->armed = true;
  // The report's bytes go out, then the answers queued since are written: held there.
  ASSERT_TRUE(agent.until_entering({SYS_sendfile})) << "the agent never reported the save";
  ASSERT_TRUE(agent.until_entering({SYS_writev})) << "the agent never answered the removal";
  ASSERT_TRUE(eventually([&] { return seen->read.load(); })) << "the save was never written back";
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the file was never decided again";
  expect_settled({{"b/f", saved}}, {"f"});
}

// The host removes a folder (`rm -rf a`), read as the removals of a file in it, of the folder
// holding the file, then of the folder itself, as the container saves that file anew: the copy
// reports the container's file and refuses the removal of it, which the host takes back counting on
// the removals on their way. The removal of its folder takes it from the copy; the container then
// saves a file in `a`, and the copy refuses the last removal. The container's save, a creation the
// removal cannot beat, goes back to the copy and stays on both sides.
TEST_F(MirrorCrossingTest, AContainersSaveAcrossTheHostsRemovalsOfItAndItsFoldersGoesBackOnceOneOfThemTookIt) {
  write_text(host_ / "a" / "c" / "a", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "a");
  const int removals = wire_size(sync::Remove{1, "a/c/a"}) + wire_size(sync::Remove{1, "a/c"}) + wire_size(sync::Remove{1, "a"});
  ASSERT_TRUE(agent.sent(removals)) << "the host's removals were never sent";
  ASSERT_TRUE(agent.until_read_all()) << "the agent never read the host's removals";
  save(copy_ / "a" / "c" / "a", "the container's, saved anew");
  // The file taken aside, then its folder, for the removal of `a/c`.
  ASSERT_TRUE(agent.until_leaving({SYS_unlinkat}, 0) && agent.until_leaving({SYS_unlinkat}, 0))
      << "the agent never removed the container's file with its folder";
  save(copy_ / "a" / "g.txt", "the container's new one");
  agent.release();
  expect_settled({{"a/c/a", "the container's, saved anew"}, {"a/g.txt", "the container's new one"}});
}

// The host makes a folder in a folder (`mkdir a/c/c`) as the container saves a file at that name
// and moves the folder away (`mv a/c moved`), the move made once the agent has read the
// notifications for the host's request, before it acts on it. The host's folder follows the move,
// and the container's file, another entry at its name, lands beside it, once; nothing is left at
// the old name.
TEST_F(MirrorCrossingTest, AHostFolderMadeInAFolderTheContainerMovedAwayJustBeforeKeepsBoth) {
  write_text(host_ / "a" / "c" / "f", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "a" / "c" / "c");
  ASSERT_TRUE(agent.sent(wire_size(sync::Mkdir{1, "a/c/c", 0755}))) << "the host's folder was never sent";
  save(copy_ / "a" / "c" / "c", "the container's");
  ASSERT_TRUE(agent.until_read_all()) << "the agent never read the host's folder";
  ASSERT_TRUE(agent.until_leaving({SYS_read}, -EAGAIN)) << "the agent never read the notifications";
  fs::rename(copy_ / "a" / "c", copy_ / "moved");
  agent.release();
  expect_settled({{"moved/c", "the container's"}, {"moved/f", "seen by both"}}, {"a/c"});
}

// The container's file lies beside the host's folder as a conflict copy (the host made the folder
// as the file was written back). Then both remove the folder and the container makes the file
// again, with the same bytes, reported while the host's removal is on its way: the container's new
// file is a creation the removal cannot beat, and keeps its name on both sides.
TEST_F(MirrorCrossingTest, AContainersFileMadeAgainAcrossAHostRemovalKeepsItsNameBesideItsEarlierConflictCopy) {
  start([this](const std::string& path) {
    if (path == "p" && !hooked_.exchange(true)) fs::create_directory(host_ / "p");
  });
  save(copy_ / "p", "the container's");
  ASSERT_TRUE(eventually([&] {
    auto host = tree_of(host_);
    return mirror_->status().pending == 0 && host == tree_of(copy_) && host.contains("p") && host["p"] == "d";
  })) << "the host's folder never replaced the container's file in the copy";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "p");
  fs::remove_all(copy_ / "p");
  save(copy_ / "p", "the container's");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Remove{1, "p"}))) << "the host's removal was never sent";
  bool settled = eventually([&] {
    auto host = tree_of(host_);
    return mirror_->status().pending == 0 && host == tree_of(copy_) && host.contains("p") && host["p"] == "f:the container's";
  });
  EXPECT_TRUE(settled) << "host:\n" << shown(tree_of(host_)) << "copy:\n" << shown(tree_of(copy_));
  EXPECT_EQ(mirror_->status().failed, 0u);
}

// The container saves a file twice, the same bytes at the same time (the agent reporting one file
// twice), then a new file beside it, as the host removes their folder (`rm -rf b`): both reports
// come before the removal reaches the copy, which then takes the file from the copy but keeps the
// folder, as the container's new file is met there as it is listed. The first report puts the
// file back on the host; the second, read before the sender has looked at it, finds the host
// holding that very version. The file, a creation the removal cannot beat, stays on both sides.
TEST_F(MirrorCrossingTest, AContainersFileReportedTwiceAcrossAHostRemovalOfItsFolderStaysOnBothSides) {
  write_text(host_ / "b" / "a", "seen by both");
  // The sender held where it waits, once both removals are on their way to the held agent, until the
  // container's new file is reported; shared, as the mirror outlives the body.
  struct Gate {
    std::atomic<pid_t> agent = -1;
    std::atomic<bool> held = false, go = false;
  };
  auto gate = std::make_shared<Gate>();
  const int removals = wire_size(sync::Remove{1, "b/a"}) + wire_size(sync::Remove{1, "b"});
  MirrorOptions options = mirror_options();
  options.before_watch_wait = [gate, removals] {
    if (gate->agent < 0 || gate->held || unread_input(gate->agent) < removals) return;
    gate->held = true;
    (void)eventually([&] { return gate->go.load(); });
  };
  options.before_write_back = [this, gate, removals](const std::string& path) {
    if (path == "b/f") gate->go = true;
    if (path != "b/a" || hooked_.exchange(true)) return;
    pid_t served = agent_serving(copy_);
    save_in_tick(copy_ / "b" / "a", "the container's");
    const int report = wire_size(sync::Put{0, "b/a", sync::PutMode::replace, 0644, 0, 15, sync::Base{15, 0}}) +
                       wire_size(sync::Data{"the container's"});
    bool reported = eventually([&] { return unread_output(served) >= report; });
    HeldAgent agent(copy_);
    gate->agent = served;
    fs::remove_all(host_ / "b");
    bool sent = agent.held() && agent.sent(removals) && eventually([&] { return gate->held.load(); });
    bool listing = sent && agent.until_entering({SYS_getdents64});
    save(copy_ / "b" / "f", "the container's new one");
    agent.release();
    hook_sent_ = reported && listing;
    hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  save_in_tick(copy_ / "b" / "a", "the container's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "the second save was never reported, the host's removals never sent, or the folder never listed";
  expect_settled({{"b/a", "the container's"}, {"b/f", "the container's new one"}});
}

// Both sides save one file (`save p/g.txt`): the container's lands beside the host's as a conflict
// copy, and the host's goes over it in the copy. The container's file is reported again unchanged
// (saved again, the same bytes at the same time), and that report is read only once the host has
// removed its file (`rm p/g.txt`) and both the host's write and its removal are on their way: it
// tells of what the copy held before them, the version beside already. Nothing is new there to
// beat the removal, so the container's file stays once, beside, as it would had the report never
// come again.
TEST_F(MirrorCrossingTest, AContainersFileReportedAgainAcrossTheHostsWriteAndRemovalThereStaysBesideOnce) {
  write_text(host_ / "p" / "g.txt", "seen by both");
  // The reader held at the container's first report, before it is decided on, while the test holds
  // the agent (which only the thread that attached it can let go).
  auto gate = std::make_shared<ReportGate>();
  MirrorOptions options = mirror_options();
  hold_report(options, gate, "p/g.txt");
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  const std::string host_file = "the host's", container_file = "the container's";
  const int host_write = wire_size(sync::Put{1, "p/g.txt", sync::PutMode::replace, 0644, 0, 10, sync::Base{12, 0}}) +
                         wire_size(sync::Data{host_file});
  {
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    save(host_ / "p" / "g.txt", host_file);
    ASSERT_TRUE(agent.sent(host_write)) << "the host's file was never sent";
    gate->armed = true;
    save_in_tick(copy_ / "p" / "g.txt", container_file);
    agent.release();
  }
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save_in_tick(copy_ / "p" / "g.txt", container_file);
  gate->go = true;
  // The host's file over the container's, and the conflict copy as the host's new file.
  const int beside = wire_size(sync::Put{1, "p/g.pemrow-conflict-20260101T000000Z.txt", sync::PutMode::replace, 0644, 0, 15,
                                         std::nullopt}) +
                     wire_size(sync::Data{container_file});
  ASSERT_TRUE(agent.sent(host_write + beside)) << "the host's file was never sent over the container's";
  fs::remove(host_ / "p" / "g.txt");
  ASSERT_TRUE(agent.sent(host_write + beside + wire_size(sync::Remove{1, "p/g.txt"}))) << "the host's removal was never sent";
  agent.release();
  expect_settled({{"p/g.txt", container_file}}, {"p/g.txt"});
}

// The host makes a folder (`mkdir a`) as the container saves a file at its name: the container's
// file lands beside the host's folder, and the host's folder goes over it in the copy, the file's
// removal first. The container's file is reported again unchanged (saved again, the same bytes at
// the same time) before that removal reaches the copy, and the report is read once the host has
// removed its folder (`rm -rf a`), before the sender reads that. It tells of the version beside
// already, which the removal on its way was based on: nothing is new there to beat the removal, and
// the container's file stays once, beside, with nothing left at its name.
TEST_F(MirrorCrossingTest, AContainersFileReportedAgainAcrossTheHostsFolderInItsPlaceStaysBesideOnce) {
  // The reader held at the container's first report, before it is decided on, while the test holds
  // the agent (which only the thread that attached it can let go); the sender held at its wait, so
  // that the host's removal of its folder is read only once the second report is decided on, which
  // a later report of the container's (`z`) tells.
  auto gate = std::make_shared<ReportGate>();
  auto sender = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_write_back = [this, gate](const std::string& path) {
    if (path == "z") hook_done_ = true;
    if (path != "a" || !gate->armed.exchange(false)) return;
    gate->held = true;
    (void)eventually([&] { return gate->go.load(); });
  };
  options.before_watch_wait = SenderGate::hook(sender);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  const std::string container_file = "the container's";
  {
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    fs::create_directory(host_ / "a");
    ASSERT_TRUE(agent.sent(wire_size(sync::Mkdir{1, "a", 0755}))) << "the host's folder was never sent";
    gate->armed = true;
    save_in_tick(copy_ / "a", container_file);
    agent.release();
  }
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save_in_tick(copy_ / "a", container_file);
  gate->go = true;
  // The conflict copy as the host's new file, then the file's removal and the folder in its place.
  const int beside = wire_size(sync::Put{1, "a.pemrow-conflict-20260101T000000Z", sync::PutMode::replace, 0644, 0, 15,
                                         std::nullopt}) +
                     wire_size(sync::Data{container_file});
  const int over = wire_size(sync::Remove{1, "a"}) + wire_size(sync::Mkdir{1, "a", 0755});
  ASSERT_TRUE(agent.sent(beside + over)) << "the host's folder was never sent over the container's file";
  ASSERT_TRUE(hold_sender(*sender)) << "the sender never came back to its wait";
  fs::remove_all(host_ / "a");
  agent.release();
  save(copy_ / "z", "the container's later one");
  bool decided = eventually([&] { return hook_done_.load(); });
  sender->go = true;
  ASSERT_TRUE(decided) << "the container's later file was never reported";
  expect_settled({{"a", container_file}, {"w", "the host's"}, {"z", "the container's later one"}}, {"a"});
}

// Both sides save one file in a folder (`save p/g.txt`), the host's as the container's is written
// back: the container's lands beside the host's as a conflict copy, and the host's goes over it in
// the copy. The host removes its file (`rm p/g.txt`), and the container moves the folder away (`mv
// p moved`) before any of the host's requests reach it: they crossed the move, so the copy is asked
// what it holds at the new names, and it answers with the container's file as it last told of it,
// the version beside already. The host removed what the name held after the conflict, and nothing
// is new there to beat the removal: the container's file stays once, beside. The host's removal is
// read just before the mirror moves the folder on the host (the records at the new name then tell
// nothing), or is on its way before the container's move is read (and takes the host's file, as
// recorded, at the new name).
class MirrorKeptBesideAcrossAContainersMoveTest : public MirrorCrossingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MirrorKeptBesideAcrossAContainersMoveTest, StaysBesideOnce) {
  bool removal_on_its_way = GetParam();
  const std::string host_file = "the host's", container_file = "the container's";
  write_text(host_ / "p" / "f", "seen by both");
  // The reader held at the container's report, before it is decided on, while the test holds the
  // agent; the host saves its file as the reader goes on.
  auto gate = std::make_shared<ReportGate>();
  MirrorOptions options = mirror_options();
  options.before_write_back = [this, gate, host_file](const std::string& path) {
    if (path != "p/g.txt" || !gate->armed.exchange(false)) return;
    gate->held = true;
    (void)eventually([&] { return gate->go.load(); });
    save(host_ / "p" / "g.txt", host_file);
  };
  // The sender looks at the host's file only once the container's has been decided on beside it.
  auto looked = std::make_shared<std::atomic<bool>>(false);
  options.before_host_look = [gate, looked, host = host_](const std::string& path) {
    if (path != "p/g.txt" || !gate->go || looked->exchange(true)) return;
    (void)eventually([&] {
      std::error_code gone;
      for (const auto& entry : fs::directory_iterator(host / "p", gone))
        if (entry.path().filename().string().starts_with("g.pemrow-conflict-")) return true;
      return false;
    });
  };
  if (!removal_on_its_way)
    options.before_host_move = [this](const std::string& path) {
      if (path == "p" && !hooked_.exchange(true)) fs::remove(host_ / "p" / "g.txt");
    };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  gate->armed = true;
  save(copy_ / "p" / "g.txt", container_file);
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  gate->go = true;
  int sent = wire_size(sync::Put{1, "p/g.pemrow-conflict-20260101T000000Z.txt", sync::PutMode::create, 0644, 0, 15, std::nullopt}) +
             wire_size(sync::Data{container_file}) +
             wire_size(sync::Put{1, "p/g.txt", sync::PutMode::replace, 0644, 0, 10, sync::Base{15, 0}}) +
             wire_size(sync::Data{host_file});
  ASSERT_TRUE(agent.sent(sent)) << "the conflict copy and the host's file were never sent";
  if (removal_on_its_way) {
    fs::remove(host_ / "p" / "g.txt");
    ASSERT_TRUE(agent.sent(sent + wire_size(sync::Remove{1, "p/g.txt"}))) << "the host's removal was never sent";
  }
  fs::rename(copy_ / "p", copy_ / "moved");
  agent.release();
  expect_settled({{"moved/g.txt", container_file}, {"moved/f", "seen by both"}}, {"moved/g.txt", "p"});
  EXPECT_TRUE(removal_on_its_way || hooked_) << "the host never moved the folder";
}

INSTANTIATE_TEST_SUITE_P(HostRemovals, MirrorKeptBesideAcrossAContainersMoveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OnItsWayBeforeTheMove" : "ReadAsTheFolderMoves");
                         });

// The container saves over the agreed file `a` as the host replaces it by a folder holding one
// (`rm a; mkdir -p a/a`): the agent reports the save, then applies the host's removal of the file
// and its making of both folders, before the mirror reads the report. The container's file goes
// beside the host's folder, and what the copy holds inside it is the host's: the host's removal
// of it (`rm -rf a/a`) takes it from the copy too.
TEST_F(MirrorCrossingTest, AHostFolderMadeInsideTheHostsFolderAcrossTheContainersReportAtItsNameFollowsItsRemoval) {
  write_text(host_ / "a", "seen by both");
  // The reader held at the container's report, before it is decided on.
  auto gate = std::make_shared<ReportGate>();
  MirrorOptions options = mirror_options();
  hold_report(options, gate, "a");
  // The host's removal made once the report is decided, just before the host's folder is looked
  // at again.
  options.before_recheck = [this, gate](const std::string& path) {
    if (path != "a" || !gate->go || hooked_.exchange(true)) return;
    fs::remove(host_ / "a" / "a");
    hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  gate->armed = true;
  save(copy_ / "a", "the container's");
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported";
  fs::remove(host_ / "a");
  fs::create_directories(dir_ / "staged-folder" / "a");
  fs::rename(dir_ / "staged-folder", host_ / "a");
  bool applied = eventually([&] { return fs::is_directory(copy_ / "a" / "a"); });
  gate->go = true;
  ASSERT_TRUE(applied) << "the host's folders never reached the copy";
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the host's folder was never looked at again";
  expect_settled({{"a", "the container's"}}, {"a/a"});
}

// The container saves a file into a folder (`save a/c/a`) as the host removes the folder, makes it
// anew and moves the new one away (`rm -rf a/c; mkdir a/c; mv a/c f`): the agent reports the file
// before the host's removal reaches it, which then takes the file from the copy; the mirror begins
// the file in the new folder, and the host's move is read only once the file has landed there. The
// file, a creation the removal cannot beat, stays on both sides, where the host's move took it.
TEST_F(MirrorCrossingTest, AContainersFileLandingInAFolderTheHostMadeAnewThenMovedStaysOnBothSides) {
  write_text(host_ / "a" / "c" / "a", "seen by both");
  // The reader held at the container's earlier file, and the sender where it waits once the host's
  // removals and new folder are on their way to the held agent, until the container's file has
  // landed; shared, as the mirror outlives the body.
  struct Gate {
    std::atomic<pid_t> agent = -1;
    std::atomic<bool> held = false, go = false, reading = false, moved = false;
  };
  auto gate = std::make_shared<Gate>();
  const int removals = wire_size(sync::Remove{1, "a/c/a"}) + wire_size(sync::Remove{1, "a/c"});
  const int made = removals + wire_size(sync::Mkdir{1, "a/c", 0755});
  MirrorOptions options = mirror_options();
  options.before_watch_wait = [gate, made] {
    if (gate->agent < 0 || gate->held || unread_input(gate->agent) < made) return;
    gate->held = true;
    (void)eventually([&] { return gate->go.load(); });
  };
  options.before_write_back = [this, gate](const std::string& path) {
    if (path == "z" && !hooked_.exchange(true)) (void)eventually([&] { return gate->reading.load(); });
    if (path == "a/c/a" && !gate->moved.exchange(true)) fs::rename(host_ / "a" / "c", host_ / "f");
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  save(copy_ / "z", "the container's first");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's first file was never reported";
  save(copy_ / "a" / "c" / "a", "the container's");
  pid_t served = agent_serving(copy_);
  const int report = wire_size(sync::Put{0, "a/c/a", sync::PutMode::replace, 0644, 0, 15, sync::Base{12, 0}}) +
                     wire_size(sync::Data{"the container's"});
  ASSERT_TRUE(eventually([&] { return unread_output(served) >= report; })) << "the container's file was never reported";
  {
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    gate->agent = served;
    fs::remove_all(host_ / "a" / "c");
    ASSERT_TRUE(agent.sent(removals)) << "the host's removals were never sent";
    fs::create_directory(host_ / "a" / "c");
    ASSERT_TRUE(agent.sent(made) && eventually([&] { return gate->held.load(); })) << "the host's new folder was never sent";
    gate->reading = true;
    ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "f" / "a"); })) << "the container's file never landed on the host";
    gate->go = true;
    ASSERT_TRUE(agent.sent(made + wire_size(sync::Rename{1, "a/c", "f"}))) << "the host's move was never sent";
  }
  expect_settled({{"f/a", "the container's"}, {"z", "the container's first"}}, {"a/c"});
}

// The host saves a file into a folder and then moves the folder above (`save a/c/n; mv a b`) as the
// container moves that folder within it (`mv a/c a/d`): the copy applies the container's move
// first, so the host's file lands where the folder was, making it anew, and the host's move then
// takes both along. The container's move, carried to the host's new names, crosses the host's
// file on its way under the old ones: the sides end alike, the host's file on both.
TEST_F(MirrorCrossingTest, AContainersMoveOfAFolderCrossingAHostSaveIntoItThenTheHostsMoveAboveEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "a" / "c" / "n", "the host's");
  const int put = wire_size(sync::Put{1, "a/c/n", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  fs::rename(host_ / "a", host_ / "b");
  ASSERT_TRUE(agent.sent(put + wire_size(sync::Rename{1, "a", "b"}))) << "the host's move was never sent";
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "d");
  agent.release();
  expect_settled({{"b/d/x", "seen by both"}, {"b/d/n", "the host's", "b/c/n"}}, {"a"});
}

// The host saves a file into a folder, removes a file and moves the folder onto the file's name
// (`save a/n; rm f; mv a f`) as the container moves the folder away (`mv a moved`): the copy
// applies the container's move first, so the host's file lands where the folder was, making it
// anew; the removal takes the old file at `f` and the host's move then takes the new folder there.
// The container's move, carried to `f` on the host, takes the host's file along: what the copy
// holds at `f` is what the host's requests put there, recorded so, and the sides end alike.
TEST_F(MirrorCrossingTest, AContainersMoveOfAFolderCrossingAHostSaveIntoItThenTheHostsMoveOntoANameItRemovedEndsAlike) {
  write_text(host_ / "a" / "x", "seen by both");
  write_text(host_ / "f", "seen by both, then removed");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "a" / "n", "the host's");
  int sent = wire_size(sync::Put{1, "a/n", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's file was never sent";
  fs::remove(host_ / "f");
  sent += wire_size(sync::Remove{1, "f"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's removal was never sent";
  fs::rename(host_ / "a", host_ / "f");
  ASSERT_TRUE(agent.sent(sent + wire_size(sync::Rename{1, "a", "f"}))) << "the host's move was never sent";
  fs::rename(copy_ / "a", copy_ / "moved");
  agent.release();
  expect_settled({{"moved/x", "seen by both", "f/x"}, {"moved/n", "the host's", "f/n"}}, {"a"});
}

// The host moves a folder into another (`mv a/c b/a`) as the container saves a file into it, moves
// the other folder away and makes one anew at its name (`save a/c/g.txt; mv b a/a; save b/n`):
// the copy applies the container's changes first, so the host's move takes the folder, with the
// container's file, into the new `b`. The container's move, carried on the host, takes the host's
// moved folder along with the file; what the copy holds below the host's move's destination is
// asked for, the file the move carried there among it, and the sides end alike.
TEST_F(MirrorCrossingTest, AContainersMoveOfTheFolderAHostMoveGoesIntoAfterASaveTheHostsMoveCarriedEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  write_text(host_ / "b" / "y", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(copy_ / "a" / "c" / "g.txt", "the container's");
  fs::rename(copy_ / "b", copy_ / "a" / "a");
  save(copy_ / "b" / "n", "the container's new");
  fs::rename(host_ / "a" / "c", host_ / "b" / "a");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "a/c", "b/a"}))) << "the host's move was never sent";
  expect_settled({{"b/a/g.txt", "the container's", "a/a/a/g.txt"},
                  {"b/a/x", "seen by both", "a/a/a/x"},
                  {"a/a/y", "seen by both too"},
                  {"b/n", "the container's new"}},
                 {"a/c"});
}

// Both sides save a new file at one name, of one size and within one tick of the clock, so that
// size and time are the same: the host's file is sent while the container's is being written back.
// The two tell apart by their bytes alone: both stay, one at the name and the other beside it, and
// the host's, which keeps the name, reaches the copy.
TEST_F(MirrorCrossingTest, TwoNewFilesOfOneSizeSavedWithinOneTickKeepBoth) {
  start([&](const std::string& path) {
    if (path != "f" || hooked_.exchange(true)) return;
    HeldAgent agent(copy_);
    save_in_tick(host_ / "f", "the host's");
    hook_sent_ = agent.held() && agent.release_once_sent(wire_size(sync::Put{1, "f", sync::PutMode::replace, 0644, 0, 10}));
    hook_done_ = true;
  });
  save_in_tick(copy_ / "f", "the copy's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "the host's file was never sent";
  expect_settled({{"f", "the host's"}, {"f", "the copy's"}});
  EXPECT_EQ(tree_of(copy_)["f"], "f:the host's");
}

// The host removes its file and saves a new one at the name (`rm b/a; save b/a`), both read by the
// agent, as the container saves its own there within the same tick at the same size: the copy
// reports its file and refuses both requests, and the container's version goes beside. The
// refused removal puts back the container's record, of the host's file's size and time: the
// host's, told from it only as written since, still reaches the copy.
TEST_F(MirrorCrossingTest, AHostSaveBehindItsRemovalBothRefusedForTheContainersSaveInOneTickReachesTheCopy) {
  write_text(host_ / "b" / "a", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "b" / "a");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "b/a"}))) << "the host's removal was never sent";
  save_in_tick(host_ / "b" / "a", "the host's");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "b/a"}) + wire_size(sync::Put{1, "b/a", sync::PutMode::replace, 0644, 0, 10}) +
                         wire_size(sync::Data{"the host's"})))
      << "the host's save was never sent";
  ASSERT_TRUE(agent.until_read_all()) << "the agent never read the requests";
  save_in_tick(copy_ / "b" / "a", "the copy's");
  agent.release();
  expect_settled({{"b/a", "the host's"}, {"b/a", "the copy's"}});
  EXPECT_EQ(tree_of(copy_)["b/a"], "f:the host's");
}

// The host replaces a folder by another (`rm -rf a; mv b a`, as a build puts its output in place),
// both read at once, where the file the move brings has the size and time of the one recorded at
// its new name (an unpacker's times, or one tick of the clock): the copy refuses the move onto its
// folder, which still holds the old file, and the host's file, told from that one only as moved
// in, still reaches it.
TEST_F(MirrorCrossingTest, AFolderMovedOverOneHoldingAFileOfTheSameSizeAndTimeBringsItsFileToTheCopy) {
  save_in_tick(host_ / "a" / "a", "old output");
  save_in_tick(host_ / "b" / "a", "new output");
  auto gate = std::make_shared<SenderGate>();
  ASSERT_NO_FATAL_FAILURE(start_with_sender_held(gate));
  fs::remove_all(host_ / "a");
  fs::rename(host_ / "b", host_ / "a");
  gate->go = true;
  expect_settled({{"a/a", "new output"}, {"w", "the host's"}}, {"b/a"});
  EXPECT_EQ(tree_of(copy_)["a/a"], "f:new output");
}

// The same with a folder the copy never had (`mkdir b; save b/a; rm -rf a; mv b a`, a build's
// output unpacked anew and put in place), all read at once: the old file's removal is looked at
// after the move has put the new one at its name.
TEST_F(MirrorCrossingTest, ANewFolderMovedOverOneHoldingAFileOfTheSameSizeAndTimeBringsItsFileToTheCopy) {
  save_in_tick(host_ / "a" / "a", "old output");
  auto gate = std::make_shared<SenderGate>();
  ASSERT_NO_FATAL_FAILURE(start_with_sender_held(gate));
  save_in_tick(host_ / "b" / "a", "new output");
  fs::remove_all(host_ / "a");
  fs::rename(host_ / "b", host_ / "a");
  gate->go = true;
  expect_settled({{"a/a", "new output"}, {"w", "the host's"}}, {"b/a"});
  EXPECT_EQ(tree_of(copy_)["a/a"], "f:new output");
}

// The same, as the container moves their folder away (`mv p moved`) before the mirror sends the
// host's file: the host's file, of the size and time recorded for the container's, is told apart
// only as written since, and it still is under the folder's new name, where it goes to the copy.
TEST_F(MirrorCrossingTest, TwoNewFilesOfOneSizeSavedWithinOneTickInAFolderTheContainerMovesKeepBoth) {
  write_text(host_ / "p" / "f", "seen by both");
  MirrorOptions options = mirror_options();
  options.before_write_back = [this](const std::string& path) {
    if (path != "p/g.txt" || hooked_.exchange(true)) return;
    save_in_tick(host_ / "p" / "g.txt", "the host's");
    fs::rename(copy_ / "p", copy_ / "moved");
  };
  // The sender looks at what the host holds in the folder only once the container's move has been
  // made on the host.
  options.before_host_look = [this](const std::string& path) {
    if (hooked_ && path.starts_with("p/")) (void)eventually([&] { return fs::exists(host_ / "moved"); });
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  save_in_tick(copy_ / "p" / "g.txt", "the copy's");
  expect_settled({{"moved/g.txt", "the host's"}, {"moved/g.txt", "the copy's"}, {"moved/f", "seen by both"}}, {"p"});
  EXPECT_EQ(tree_of(copy_)["moved/g.txt"], "f:the host's");
}

// The container removes a folder (`rm -rf g`) and the host saves a file at its name in the instant
// after the mirror removed the host's folder: the host's file is a creation the removal cannot
// beat, so it stays, and reaches the copy.
TEST_F(MirrorCrossingTest, AHostFileSavedWhereTheContainersRemovalJustTookAFolderKeepsIt) {
  write_text(host_ / "g" / "x", "seen by both");
  start({}, {}, {}, [this](const std::string& path) {
    if (path == "g" && !hooked_.exchange(true)) save(host_ / "g", "the host's");
  });
  fs::remove_all(copy_ / "g");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the mirror never removed g on the host";
  expect_settled({{"g", "the host's"}}, {"g/x"});
}

// The container removes a folder (`rm -rf b`) as the host saves a new file into it (`b/n`), and the
// host removes the folder itself (`rm -rf b`) in the instant after the mirror cleared it for the
// container's removal, keeping the file on its way: that file's write makes the folder again in the
// copy, where it lands after the container's removal. The host's removal then takes both from
// the copy, and the sides end alike, without the folder.
TEST_F(MirrorCrossingTest, AHostRemovalOfAFolderKeptForAWriteOnItsWayRemovesItFromTheCopy) {
  write_text(host_ / "b" / "x", "seen by both");
  start({}, {}, {}, [this](const std::string& path) {
    if (path == "b" && !hooked_.exchange(true)) fs::remove_all(host_ / "b");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "b" / "n", "the host's");
  fs::remove_all(copy_ / "b");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's removal was never written back";
  expect_settled({}, {"b"});
}

// The host makes a folder where the container has just saved a file (`mkdir a/g` across `save a/g`),
// then the container removes their folder (`rm -rf a`) in the instant the agent, making the host's
// folder, takes the container's file aside: the agent reports the removal and refuses the folder.
// The host's folder, a creation the removal cannot beat, still reaches the copy.
TEST_F(MirrorCrossingTest, AHostFolderRefusedAfterTheContainersRemovalOfItsNameStillReachesTheCopy) {
  fs::create_directories(host_ / "a");
  start([this](const std::string& path) {
    if (path != "a/g" || hooked_.exchange(true)) return;
    HeldAgent agent(copy_);
    fs::create_directory(host_ / "a" / "g");
    bool sent = agent.held() && agent.sent(wire_size(sync::Mkdir{1, "a/g", 0755}));
    bool aside = sent && agent.until_entering({SYS_renameat2});
    fs::remove_all(copy_ / "a");
    agent.release();
    hook_sent_ = aside;
    hook_done_ = true;
  });
  save(copy_ / "a" / "g", "the container's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "the host's folder was never sent, or the agent never took the container's file aside";
  expect_settled({});
  EXPECT_EQ(tree_of(copy_)["a/g"], "d");
}

// The container removes a folder (`rm -rf d`) as the host saves a new file into it (`save d/n`),
// then the host removes the folder too in the instant before the mirror decides the folder again:
// the host's file, on its way, makes the folder anew in the copy, and the host's removal takes
// both from the copy as well.
TEST_F(MirrorCrossingTest, AHostRemovalAfterItsWriteCrossedTheContainersRemovalOfTheFolderTakesBoth) {
  fs::create_directories(host_ / "d");
  start({}, {}, {}, {}, [this](const std::string& path) {
    if (path == "d" && !hooked_.exchange(true)) fs::remove_all(host_ / "d");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "d" / "n", "the host's");
  fs::remove_all(copy_ / "d");
  const int put = wire_size(sync::Put{1, "d/n", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.release_once_sent(put)) << "the host's file was never sent";
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the folder was never decided again";
  expect_settled({}, {"d"});
}

// The host moves a folder away and makes it anew at the old name with a file of the name the moved
// one held (`mv a/c b/c; mkdir a/c; save a/c/x`) as the container removes the old one (`rm -rf a/c`):
// the copy refuses the move. The container then removes the folder above (`rm -rf a`) in the
// instant the agent makes the host's new folder, and the host removes it too before the mirror
// decides it again: the host's file, landing after the container's removal, makes the folders
// anew in the copy, and the host's removal takes them from the copy as well.
TEST_F(MirrorCrossingTest, AHostRemovalAfterItsNewFolderCrossedARefusedMoveAndTheContainersRemovalTakesBoth) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  fs::create_directories(host_ / "b");
  start({}, {}, {}, {}, [this](const std::string& path) {
    if (path == "a" && !hooked_.exchange(true)) fs::remove_all(host_ / "a");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "b" / "c");
  fs::create_directory(host_ / "a" / "c");
  save(host_ / "a" / "c" / "x", "the host's");
  const int sent = wire_size(sync::Rename{1, "a/c", "b/c"}) + wire_size(sync::Mkdir{1, "a/c", 0755}) +
                   wire_size(sync::Put{1, "a/c/x", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's changes were never sent";
  fs::remove_all(copy_ / "a" / "c");
  ASSERT_TRUE(agent.until_entering({SYS_mkdirat})) << "the agent never made the host's new folder";
  fs::remove_all(copy_ / "a");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the folder was never decided again";
  expect_settled({}, {"a"});
}

// The host removes a file and then moves its folder (`rm d/x; mv d e`) as the container moves the
// folder elsewhere (`mv d b/d`): the copy applies the host's removal after the container's move, and
// finds nothing at the old name. The file the host removed goes from the container's moved folder
// too, and the sides end alike.
TEST_F(MirrorCrossingTest, AHostRemovalBeforeItsMoveOfAFolderTheContainerMovedElsewhereReachesTheMovedFolder) {
  write_text(host_ / "d" / "x", "seen by both, removed by the host");
  write_text(host_ / "d" / "k", "seen by both");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "d" / "x");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "d/x"}))) << "the host's removal was never sent";
  fs::rename(host_ / "d", host_ / "e");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "d/x"}) + wire_size(sync::Rename{1, "d", "e"}))) << "the host's move was never sent";
  fs::rename(copy_ / "d", copy_ / "b" / "d");
  agent.release();
  expect_settled({{"b/d/k", "seen by both", "e/k"}}, {"d", "b/d/x", "e/x"});
}

// The host removes a file (`rm d/x`) as the container moves its folder (`mv d e`): the copy reports
// the move before it applies the removal, which then finds nothing at the old name. The host asks
// the copy what the move took along and removes the file at the new name too; the answer, made
// before that removal is applied, is the very file the removal was based on. The removal takes it
// on both sides: it is no creation of the container's crossing the removal, to be put back.
TEST_F(MirrorCrossingTest, AHostRemovalOfAFileInAFolderTheContainerMovedTakesItAtTheNewName) {
  write_text(host_ / "d" / "x", "seen by both, removed by the host");
  write_text(host_ / "d" / "k", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "d" / "x");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "d/x"}))) << "the host's removal was never sent";
  fs::rename(copy_ / "d", copy_ / "e");
  agent.release();
  expect_settled({{"e/k", "seen by both"}}, {"d", "e/x"});
}

// The host makes a folder with a file in it and moves it on (`mkdir -p a/c; save a/c/b; mv a/c f`)
// as the container makes and removes a folder of that name and saves a file at the move's
// destination (`mkdir -p a/c; rmdir a/c; save f`) before the copy takes the host's requests. The
// copy makes the host's folder anew and refuses the move over its own file: it holds the host's
// folder at the old name, which the host no longer has, and takes it away.
TEST_F(MirrorCrossingTest, AHostMoveOfItsNewFolderRefusedAfterTheContainersRemovalOfThatNameLeavesNothingThere) {
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  const std::string host_file = "the host's";
  save(host_ / "a" / "c" / "b", host_file);
  const int made = wire_size(sync::Mkdir{1, "a", 0755}) + wire_size(sync::Mkdir{1, "a/c", 0755}) +
                   wire_size(sync::Put{1, "a/c/b", sync::PutMode::create, 0644, 0, 10, std::nullopt}) +
                   wire_size(sync::Data{host_file});
  ASSERT_TRUE(agent.sent(made)) << "the host's folder was never sent";
  fs::rename(host_ / "a" / "c", host_ / "f");
  ASSERT_TRUE(agent.sent(made + wire_size(sync::Rename{1, "a/c", "f"}))) << "the host's move was never sent";
  fs::create_directories(copy_ / "a" / "c");
  save(copy_ / "f", "the container's");
  ASSERT_TRUE(agent.until_leaving({SYS_read}, -EAGAIN)) << "the agent never read the notifications";
  fs::remove(copy_ / "a" / "c");
  agent.release();
  expect_settled({{"f/b", host_file}, {"f", "the container's"}}, {"a/c/b"});
}

// The host saves a file, then removes it (`rm a/c/g.txt`), as the container moves its folder away
// and makes a file of its own at the old name (`mv a b/a; save a/c/g.txt`), just after the copy put
// the host's save in place: the copy's look at its own save, read after the move, finds the
// container's new file at the path and reports it as a change of the host's; then the move; then the
// new file again, as new. The removal on its way was based on the file the move took along: the
// container's new file at the old name is a creation it never saw, which stays on both sides.
TEST_F(MirrorCrossingTest, AContainersNewFileAtTheNameOfAFileItsMoveTookAcrossAHostRemovalStays) {
  write_text(host_ / "a" / "c" / "g.txt", "seen by both");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "a" / "c" / "g.txt", "the host's save");
  ASSERT_TRUE(agent.until_entering({SYS_renameat2})) << "the agent never put the host's save in place";
  fs::remove(host_ / "a" / "c" / "g.txt");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "a/c/g.txt"}))) << "the host's removal was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_writev})) << "the agent never answered the host's save";
  fs::rename(copy_ / "a", copy_ / "b" / "a");
  save(copy_ / "a" / "c" / "g.txt", "the container's new file, longer");
  agent.release();
  expect_settled({{"a/c/g.txt", "the container's new file, longer"}});
}

// As above with a folder (`rm -rf d/s` across `mv d e`): the copy's answer at the new name is the
// folder and its file, both what the removal was based on, and both go. The file's receipt makes
// the folder anew on the host before it is decided on; not placed, it leaves no empty folder there
// to go back to the copy.
TEST_F(MirrorCrossingTest, AHostRemovalOfAFolderInAFolderTheContainerMovedTakesItAtTheNewName) {
  write_text(host_ / "d" / "s" / "x", "seen by both, removed by the host");
  write_text(host_ / "d" / "k", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "d" / "s");
  const int removals = wire_size(sync::Remove{1, "d/s/x"}) + wire_size(sync::Remove{2, "d/s"});
  ASSERT_TRUE(agent.sent(removals)) << "the host's removals were never sent";
  fs::rename(copy_ / "d", copy_ / "e");
  agent.release();
  expect_settled({{"e/k", "seen by both"}}, {"d", "e/s"});
}

// The host moves a file out of its folder, then the folder above, then removes it (`mv a/c/b a/f;
// mv a b/f; rm -rf b/f`), as the container moves that folder elsewhere (`mv a moved`): the copy
// refuses the host's moves and finds nothing to remove. The host no longer holds what the
// container moved, and asks the copy for it at the new name: the file the first move would have
// taken out is among it, and stands there on both sides with the rest.
TEST_F(MirrorCrossingTest, AContainersMoveAcrossHostMovesAndTheRemovalOfTheFolderKeepsWhatItMoved) {
  write_text(host_ / "a" / "c" / "b", "seen by both");
  write_text(host_ / "a" / "x", "seen by both too");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c" / "b", host_ / "a" / "f");
  int sent = wire_size(sync::Rename{1, "a/c/b", "a/f"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's first move was never sent";
  fs::rename(host_ / "a", host_ / "b" / "f");
  sent += wire_size(sync::Rename{1, "a", "b/f"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's second move was never sent";
  fs::remove_all(host_ / "b" / "f");
  ASSERT_TRUE(agent.sent(sent + wire_size(sync::Remove{1, "b/f"}))) << "the host's removal was never sent";
  fs::rename(copy_ / "a", copy_ / "moved");
  agent.release();
  expect_settled({{"moved/c/b", "seen by both"}, {"moved/x", "seen by both too"}}, {"a", "b/f"});
}

// The host moves a file out of a folder (`mv a/c/f b/a`), and then, in one row, the folder itself
// (`mv a/c moved`), as the container moves that folder elsewhere (`mv a/c a/moved`): the copy
// refuses the host's moves, as the container's move took their sources along, the file with them.
// The host's folder follows the container's move; the file stands where the host moved it, and
// where the container's move took it, on both sides alike.
class MirrorHostMoveOutAcrossAContainersMoveTest : public MirrorCrossingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MirrorHostMoveOutAcrossAContainersMoveTest, EndsAlike) {
  bool folder_moved_too = GetParam();
  write_text(host_ / "a" / "c" / "f", "seen by both, moved out by the host");
  write_text(host_ / "a" / "c" / "g.txt", "seen by both");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c" / "f", host_ / "b" / "a");
  int sent = wire_size(sync::Rename{1, "a/c/f", "b/a"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's move of the file was never sent";
  if (folder_moved_too) {
    fs::rename(host_ / "a" / "c", host_ / "moved");
    ASSERT_TRUE(agent.sent(sent + wire_size(sync::Rename{1, "a/c", "moved"}))) << "the host's move of the folder was never sent";
  }
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "moved");
  agent.release();
  expect_settled({{"b/a", "seen by both, moved out by the host"}, {"a/moved/g.txt", "seen by both", "moved/g.txt"}}, {"a/c"});
}

INSTANTIATE_TEST_SUITE_P(Moves, MirrorHostMoveOutAcrossAContainersMoveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "ThenOfTheFolder" : "Alone"); });

// The host moves a file out of a folder, then the folder (`mv b/c <file_to>; mv b a/f`), as the
// container moves that folder elsewhere (`mv b <folder_to>`), the file still in it: the copy
// refuses both host moves, whose sources it no longer holds, and keeps the file inside the
// container's moved folder. The host makes the container's move in place of its own second one,
// and both sides end alike with the file: where the host moved it, and no longer in the folder
// the container moved, unless the host's file had to go beside that folder at its name.
struct HostMovesOutOfAMovedFolder {
  const char* name;
  const char* file_to;    // where the host moves the file
  const char* folder_to;  // where the container moves the folder
  std::vector<Written> kept;
  std::vector<std::string> gone;
};

void PrintTo(const HostMovesOutOfAMovedFolder& row, std::ostream* out) { *out << row.name; }

class MirrorHostMovesOutOfAMovedFolderTest : public MirrorCrossingTest,
                                             public ::testing::WithParamInterface<HostMovesOutOfAMovedFolder> {};

TEST_P(MirrorHostMovesOutOfAMovedFolderTest, EndAlikeWithWhatTheFolderHeld) {
  const auto& row = GetParam();
  write_text(host_ / "b" / "c", "seen by both, moved out by the host");
  write_text(host_ / "b" / "k", "seen by both");
  fs::create_directories(host_ / "a");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "b" / "c", host_ / row.file_to);
  int sent = wire_size(sync::Rename{1, "b/c", row.file_to});
  ASSERT_TRUE(agent.sent(sent)) << "the host's move of the file was never sent";
  fs::rename(host_ / "b", host_ / "a" / "f");
  ASSERT_TRUE(agent.sent(sent + wire_size(sync::Rename{1, "b", "a/f"}))) << "the host's move of the folder was never sent";
  fs::rename(copy_ / "b", copy_ / row.folder_to);
  agent.release();
  expect_settled(row.kept, row.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, MirrorHostMovesOutOfAMovedFolderTest,
    ::testing::Values(HostMovesOutOfAMovedFolder{"AnotherName", "x", "z",
                                                 {{"x", "seen by both, moved out by the host"}, {"z/k", "seen by both"}},
                                                 {"b", "a/f", "z/c"}},
                      // The container's folder takes the name the host's file took: the host's
                      // file lies beside it, and the folder keeps its own.
                      HostMovesOutOfAMovedFolder{"TheFilesNewName", "a/moved", "a/moved",
                                                 {{"a/moved", "seen by both, moved out by the host"},
                                                  {"a/moved/c", "seen by both, moved out by the host"},
                                                  {"a/moved/k", "seen by both"}},
                                                 {"b", "a/f"}}),
    [](const ::testing::TestParamInfo<HostMovesOutOfAMovedFolder>& info) { return std::string(info.param.name); });

// The container saves a new file into a folder (`save a/c/n`) that the host moves (`mv a/c a/f`),
// its report read once the host's move is on its way, which carries it along; then the container
// moves the folder above (`mv a f`) before the copy applies the host's move, which it then refuses.
// The copy holds the file where it saved it, inside the folder it moved (`f/c/n`), not where the
// host's move would have carried it: both sides end alike, the file on each.
TEST_F(MirrorCrossingTest, AContainersFileReportedThroughAHostMoveTheContainersMoveAboveRefusesStaysOnBothSides) {
  write_text(host_ / "a" / "c" / "k", "seen by both");
  auto gate = std::make_shared<ReportGate>();
  MirrorOptions options = mirror_options();
  hold_report(options, gate, "a/c/n");
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  gate->armed = true;
  save(copy_ / "a" / "c" / "n", "the container's new file");
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "a" / "f");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a/c", "a/f"}))) << "the host's move was never sent";
  fs::rename(copy_ / "a", copy_ / "f");
  gate->go = true;
  agent.release();
  expect_settled({{"f/c/n", "the container's new file", "f/f/n"}, {"f/f/k", "seen by both", "f/c/k"}}, {"a"});
}

// The container removes a folder (`rm -rf d`) and the host makes it anew with a file of its own
// (`mkdir d; save d/n`) in the instant after the mirror emptied and removed the host's folder: the
// host's new file is a creation the removal never saw, so it stays on both sides.
TEST_F(MirrorCrossingTest, AHostSaveIntoAFolderMadeAnewAsTheContainersRemovalOfItIsWrittenBackKeepsIt) {
  write_text(host_ / "d" / "x", "seen by both");
  start({}, {}, {}, [this](const std::string& path) {
    if (path == "d" && !hooked_.exchange(true)) save(host_ / "d" / "n", "the host's");
  });
  fs::remove_all(copy_ / "d");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's removal was never written back";
  expect_settled({{"d/n", "the host's"}}, {"d/x"});
}

// The host removes a file as the container moves another onto its name (`rm g` across `mv f g`),
// then saves a new one there (`save g`) in the instant the container's move is written back: the
// removal on its way takes the container's file from the copy, so the host's new one goes there as
// new and lands at once, never refused for a version the copy no longer holds; the container's
// lies beside it.
TEST_F(MirrorCrossingTest, AHostSaveAfterItsRemovalCrossedAContainersMoveOntoItLandsAtOnce) {
  write_text(host_ / "f", "seen by both, then moved");
  write_text(host_ / "g", "seen by both, then removed");
  // The reader waits at the container's file reported first, so that the host's removal goes out
  // before the reader reads the move reported after it. An agent that reads the move's two halves
  // apart reports it as the removal of `f` and a new file at `g`: the host saves as that file is
  // written back instead.
  std::atomic<bool> removal_sent = false;
  auto save_once = [this](const std::string& at, const std::string& path) {
    if (path == at && !hooked_.exchange(true)) save(host_ / "g", "the host's");
  };
  start([&](const std::string& path) {
          if (path == "x.txt" && !hook_done_.exchange(true)) eventually([&] { return removal_sent.load(); });
        },
        [save_once](const std::string& path) { save_once("g", path); },
        [save_once](const std::string& path) { save_once("f", path); });
  pid_t agent_pid = agent_serving(copy_);
  write_text(copy_ / "x.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  fs::rename(copy_ / "f", copy_ / "g");
  ASSERT_TRUE(eventually([&] { return unread_output(agent_pid) >= wire_size(sync::Rename{0, "f", "g"}); }))
      << "the container's move was never reported";
  // Held until the host's new file is sent, so that the removal's answer comes after it.
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "g");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "g"}))) << "the host's removal was never sent";
  removal_sent = true;
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's move was never written back";
  const int put = wire_size(sync::Put{1, "g", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Remove{1, "g"}) + put)) << "the host's new file was never sent";
  expect_settled({{"g", "the host's"}, {"g", "seen by both, then moved"}, {"x.txt", "the container's"}}, {"f"});
  EXPECT_EQ(mirror_->status().relay_error, std::nullopt);
}

// The container saves a file again with the bytes it held (`save d/x`) as the host moves its folder
// (`mv d e`) in the instant the file is written back: the host's moved folder holds those very
// bytes under the file's name, which is agreement, and no conflict copy is made.
TEST_F(MirrorCrossingTest, AContainersSaveOfTheSameBytesIntoAFolderTheHostMovesMakesNoConflictCopy) {
  write_text(host_ / "d" / "x", "seen by both");
  start([this](const std::string& path) {
    if (path == "d/x" && !hooked_.exchange(true)) fs::rename(host_ / "d", host_ / "e");
  });
  save(copy_ / "d" / "x", "seen by both");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's file was never written back";
  expect_settled({{"e/x", "seen by both"}}, {"d"});
}

// The container saves its file again with the bytes it holds, within the tick of its last report
// (`save a/c` twice), and the host moves the file's folder (`mv a moved`) in the instant after the
// mirror found that folder still in place, before it decides on the file: the version received is
// the one the moved folder holds under the file's name, which is agreement, and no conflict copy
// is made.
TEST_F(MirrorCrossingTest, AContainersSaveAgainIntoAFolderTheHostMovesAsItIsDecidedMakesNoConflictCopy) {
  auto armed = std::make_shared<std::atomic<bool>>(false);
  MirrorOptions options = mirror_options();
  options.before_file_decided = [armed, host = host_](const std::string& path) {
    if (path == "a/c" && armed->exchange(false)) fs::rename(host / "a", host / "moved");
  };
  start_with(std::move(options));
  save_in_tick(copy_ / "a" / "c", "the container's");
  ASSERT_TRUE(eventually([&] { return holds(tree_of(host_), "a/c", "the container's") && mirror_->status().pending == 0; }))
      << "the container's file was never written back";
  *armed = true;
  save_in_tick(copy_ / "a" / "c", "the container's");
  ASSERT_TRUE(eventually([&] { return !armed->load(); })) << "the container's save again was never decided on";
  expect_settled({{"moved/c", "the container's"}}, {"a"});
}

// The host moves a folder (`mv b moved`) and, in the instant its move is on its way but not yet
// sent, the container moves a file the host has just changed into that folder (`mv a/c/g.txt b/f`):
// the host keeps its own file, and the mirror asks the copy for what lies at `moved/f`, which the
// copy holds there only once the host's move is applied. The question reaches the agent after the
// move, the file comes to the host, and the sides end alike.
TEST_F(MirrorCrossingTest, AQuestionAskedAfterAHostMoveIsRegisteredFollowsTheMove) {
  write_text(host_ / "a" / "c" / "g.txt", "seen by both");
  write_text(host_ / "b" / "kept.txt", "seen by both too");
  auto asked = std::make_shared<std::atomic<bool>>(false);
  MirrorOptions options = mirror_options();
  options.after_copy_asked = [asked](const std::string& path) {
    if (path == "moved/f") *asked = true;
  };
  options.before_move_sent = [this, asked](const std::string& from) {
    if (from != "b" || hooked_.exchange(true)) return;
    write_text(host_ / "a" / "c" / "g.txt", "the host's");
    fs::rename(copy_ / "a" / "c" / "g.txt", copy_ / "b" / "f");
    hook_done_ = eventually([&] { return asked->load(); });
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  fs::rename(host_ / "b", host_ / "moved");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the host's move was never sent";
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's move was never carried to moved/f";
  expect_settled({{"a/c/g.txt", "the host's"}, {"moved/f", "seen by both"}, {"moved/kept.txt", "seen by both too"}}, {"b"});
}

// The host and the container each move a folder of their own onto one new name (`mv b a/moved`
// across `mv a/c a/moved`): the copy refuses the host's move, as the container's holds the name.
// The host keeps its folder at the name and the container's lies beside it, with what each held,
// and the sides end alike.
TEST_F(MirrorCrossingTest, TwoFoldersMovedOntoOneNameEndAlikeWithWhatEachHeld) {
  write_text(host_ / "a" / "c" / "x", "the container's, moved");
  write_text(host_ / "a" / "c" / "sub" / "y", "the container's, moved too");
  write_text(host_ / "b" / "z", "the host's, moved");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "moved");
  fs::rename(host_ / "b", host_ / "a" / "moved");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b", "a/moved"}))) << "the host's move was never sent";
  expect_settled({{"a/moved/z", "the host's, moved"}, {"a/moved/x", "the container's, moved"},
                  {"a/moved/sub/y", "the container's, moved too"}},
                 {"b", "a/c"});
}

// The host removes an empty folder and moves an entry onto a new name (`rm -rf a/b; mv a/f moved`)
// as the container moves the empty folder onto that very name (`mv a/b moved`): the host cannot
// make the container's move, whose source it removed, and the copy refuses the host's, as the
// container's folder holds the name. What the host moved there stays on both sides (a file beside
// the container's folder), and nothing is left at either old name.
struct HostMoveOntoAContainersMove {
  const char* name;
  std::vector<Written> moved;  // on the host below `a/f` (at `a/f` itself for ""), seen by both
};

void PrintTo(const HostMoveOntoAContainersMove& row, std::ostream* out) { *out << row.name; }

class MirrorHostMoveOntoAContainersMoveTest : public MirrorCrossingTest,
                                              public ::testing::WithParamInterface<HostMoveOntoAContainersMove> {};

TEST_P(MirrorHostMoveOntoAContainersMoveTest, KeepsWhatTheHostMoved) {
  auto below = [](const std::string& folder, const std::string& path) { return path.empty() ? folder : folder + "/" + path; };
  for (const auto& file : GetParam().moved) write_text(host_ / below("a/f", file.path), file.bytes);
  fs::create_directories(host_ / "a" / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "b", copy_ / "moved");
  fs::remove_all(host_ / "a" / "b");
  fs::rename(host_ / "a" / "f", host_ / "moved");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Remove{1, "a/b"}) + wire_size(sync::Rename{1, "a/f", "moved"})))
      << "the host's removal and move were never sent";
  std::vector<Written> kept;
  for (const auto& file : GetParam().moved) kept.push_back({below("moved", file.path), file.bytes});
  expect_settled(kept, {"a/b", "a/f"});
}

INSTANTIATE_TEST_SUITE_P(Entries, MirrorHostMoveOntoAContainersMoveTest,
                         ::testing::Values(HostMoveOntoAContainersMove{"AFolder", {{"x", "seen by both"}, {"sub/y", "seen by both too"}}},
                                           HostMoveOntoAContainersMove{"AFile", {{"", "seen by both"}}}),
                         [](const ::testing::TestParamInfo<HostMoveOntoAContainersMove>& info) { return std::string(info.param.name); });

// The container moves a folder into another (`mv a b/f`) as the host moves that other into the
// first (`mv b a/f`): either move, applied after the other, would put a folder inside itself. The
// copy refuses the host's move, and the host cannot make the container's: each side keeps its own
// move, the host's folder goes to the copy under its name and the container's comes back to the
// host under its own, and nothing either folder held is lost.
TEST_F(MirrorCrossingTest, TwoMovesOfFoldersIntoEachOtherEndAlikeWithWhatEachHeld) {
  write_text(host_ / "a" / "x", "in the folder the container moves");
  write_text(host_ / "b" / "y", "in the folder the host moves");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a", copy_ / "b" / "f");
  fs::rename(host_ / "b", host_ / "a" / "f");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b", "a/f"}))) << "the host's move was never sent";
  expect_settled({{"a/f/y", "in the folder the host moves"}, {"a/f/f/x", "in the folder the container moves", "b/f/x"}}, {"b"});
}

// The host moves a folder into another (`mv b a/b`) as the container moves that other into the
// first (`mv a b/b`), and the host moves its folder on (`mv a/b a/moved`) before that is read. The
// host cannot make the container's move, which would put its folder inside itself; the copy makes
// the host's first move, as the folder it lands in is free once the container's move took it. What
// that move put in the copy stays known, so that the host's next move takes it from the old name
// there too; the container's folder, which the first move carried, stays on both sides.
TEST_F(MirrorCrossingTest, AHostMoveIntoAFolderTheContainerMovedIntoItThenMovedOnLeavesNothingBehind) {
  write_text(host_ / "a" / "c" / "x", "in the folder the container moves");
  write_text(host_ / "b" / "y", "in the folder the host moves");
  // The sender held where it waits, so that the host's second move is read only once the
  // container's move has been decided on.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  options.before_write_back = [this](const std::string& path) {
    if (path == "b/b") hooked_ = true;
    if (path == "z") hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a", copy_ / "b" / "b");
  fs::rename(host_ / "b", host_ / "a" / "b");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "b", "a/b"}))) << "the host's move was never sent";
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  fs::rename(host_ / "a" / "b", host_ / "a" / "moved");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's move was never reported";
  // Reported after the move, so decided on after it.
  write_text(copy_ / "z", "the container's");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's file was never reported";
  gate->go = true;
  expect_settled({{"a/moved/y", "in the folder the host moves"},
                  {"a/moved/b/c/x", "in the folder the container moves", "a/b/b/c/x"},
                  {"w", "the host's"},
                  {"z", "the container's"}},
                 {"b", "a/b/y"});
}

// As above, the copy applying the host's first move before the mirror asks for the container's
// folder where that move took it (`a/b/b`); the host then moves its folder on (`mv a/b a/moved`)
// while the questions are on their way, and the container moves its folder within it (`mv a/b/b
// a/b/moved`) before they are answered. The copy answers them before the host's second move, which
// carries the answers, and the container's move, to the folder's new name: what the container's
// folder holds is asked for again there, and reaches the host.
TEST_F(MirrorCrossingTest, AContainersMoveOfItsFolderAcrossTheQuestionsForItAndAHostMoveAboveKeepsWhatItHolds) {
  write_text(host_ / "a" / "c" / "x", "in the folder the container moves");
  write_text(host_ / "b" / "y", "in the folder the host moves");
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  options.before_write_back = [this](const std::string& path) {
    if (path == "b/b") hooked_ = true;
    if (path == "z") hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  {
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    fs::rename(copy_ / "a", copy_ / "b" / "b");
    fs::rename(host_ / "b", host_ / "a" / "b");
    ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "b", "a/b"}))) << "the host's move was never sent";
    // The sender held, so that the questions for the container's folder wait until the agent is
    // held again.
    ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
    agent.release();
    ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's move was never reported";
    write_text(copy_ / "z", "the container's");
    ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's file was never reported";
  }
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  int waits = gate->waits;
  gate->go = true;
  ASSERT_TRUE(eventually([&] { return gate->waits > waits; })) << "the questions were never sent";
  const int asked = unread_input(agent_serving(copy_));
  waits = gate->waits;
  fs::rename(host_ / "a" / "b", host_ / "a" / "moved");
  ASSERT_TRUE(eventually([&] { return host_events_read() && gate->waits > waits; })) << "the host's second move was never read";
  ASSERT_TRUE(agent.sent(asked + wire_size(sync::Rename{1, "a/b", "a/moved"}))) << "the host's second move was never sent";
  fs::rename(copy_ / "a" / "b" / "b", copy_ / "a" / "b" / "moved");
  agent.release();
  expect_settled({{"a/moved/y", "in the folder the host moves"},
                  {"a/moved/moved/c/x", "in the folder the container moves"},
                  {"w", "the host's"},
                  {"z", "the container's"}},
                 {"b", "a/b"});
}

// The host and the container save one file within the same tick of the clock, at the same size,
// the host's save on its way to the copy: the two versions look alike by size and time and differ
// in their bytes. One stands at the path and the other beside it, on both sides.
TEST_F(MirrorCrossingTest, TwoSavesOfOneFileInOneClockTickLeaveAConflictCopy) {
  write_text(host_ / "f", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "f", "the host's");
  const int put = wire_size(sync::Put{1, "f", sync::PutMode::replace, 0644, 0, 10, sync::Base{12, 0}}) +
                  wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  // The container's save, its time set to the host's, as a save in the same tick leaves it.
  struct stat host_file;
  ASSERT_EQ(stat((host_ / "f").c_str(), &host_file), 0);
  save_at(copy_ / "f", "container!", host_file.st_mtim);
  agent.release();
  expect_settled({{"f", "the host's"}, {"f", "container!"}});
  EXPECT_TRUE(holds(tree_of(host_), "f", "the host's") && tree_of(host_).at("f") == "f:the host's");
}

// The container saves the agreed file again within its tick of the clock and at its size in the
// instant before the agent puts the host's saved version in its place: the file the agent takes
// out looks like the agreed one by size and time, and only the container's save tells it apart.
// It lies beside the host's on both sides.
TEST_F(MirrorCrossingTest, AContainersSaveInTheAgreedTickAsTheHostsFileLandsLiesBesideIt) {
  save_in_tick(host_ / "f", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "f", "the host's");
  ASSERT_TRUE(agent.until_entering({SYS_renameat2})) << "the agent never put the host's file in place";
  save_in_tick(copy_ / "f", "saved again!");
  agent.release();
  expect_settled({{"f", "the host's"}, {"f", "saved again!"}});
  EXPECT_EQ(tree_of(host_)["f"], "f:the host's");
}

// The host makes a folder (`mkdir d`) where the container saves a file, then saves a file into it
// and removes the folder (`rm -rf d`) just before the container's file is decided on: the file
// takes the name on the host. The container then removes it, and the copy applies the host's
// save after that removal, which makes the folder anew there. The host, whose removal came after
// its save, holds neither: they go from the copy too.
TEST_F(MirrorCrossingTest, AHostSaveLandingAfterTheContainersRemovalOfItsFileAtTheFolderGoesWithTheHostsRemoval) {
  // The host's save and removal are made as the container's file is decided on, once the save is
  // on its way to the copy; the host's looks at the folder wait until the file has taken its name.
  auto removed = std::make_shared<std::atomic<bool>>(false);
  auto placed = std::make_shared<std::atomic<bool>>(false);
  MirrorOptions options = mirror_options();
  options.before_write_back = [this, removed](const std::string& path) {
    if (path != "d" || hooked_.exchange(true)) return;
    write_text(host_ / "d" / "y", "the host's");
    hook_sent_ = eventually([&] { return unread_input(agent_serving(copy_)) > 0; });
    *removed = true;
    fs::remove_all(host_ / "d");
  };
  options.before_host_look = [removed, placed](const std::string& path) {
    if (*removed && (path == "d" || path.starts_with("d/"))) (void)eventually([&] { return placed->load(); });
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(copy_ / "d", "the container's");
  fs::create_directory(host_ / "d");
  ASSERT_TRUE(agent.sent(wire_size(sync::Mkdir{1, "d", 0755}))) << "the host's folder was never sent";
  // The agent reports its file and refuses the folder, then waits again.
  ASSERT_TRUE(agent.until_read_all());
  ASSERT_TRUE(agent.until_entering({SYS_poll, SYS_ppoll})) << "the agent never answered the host's folder";
  *placed = eventually([&] { return removed->load() && fs::is_regular_file(host_ / "d"); });
  ASSERT_TRUE(*placed) << "the container's file never took the name on the host";
  ASSERT_TRUE(hook_sent_) << "the host's save was never sent";
  fs::remove(copy_ / "d");
  agent.release();
  expect_settled({}, {"d", "d/y"});
}

// The container saves a file where the host has just made a folder (`mkdir f`), then saves it again
// within the same tick of the clock at the same size, reported on the first as its base. The first
// lies beside the folder as a conflict copy; the second, decided before the host's folder goes to
// the copy again and of the size and time recorded for the first, is a new version all the same,
// and lies beside too.
TEST_F(MirrorCrossingTest, AContainersSecondSaveInOneTickAcrossAHostFolderLiesBesideItToo) {
  // The sender decides the path again only once the second save is written back.
  auto second_begun = std::make_shared<std::atomic<bool>>(false);
  MirrorOptions options = mirror_options();
  options.before_write_back = [this, second_begun](const std::string& path) {
    if (path == "f" && hooked_.exchange(true)) *second_begun = true;
  };
  options.before_recheck = [this, second_begun](const std::string& path) {
    if (path != "f" || hook_done_) return;
    hook_sent_ = eventually([&] { return second_begun->load() && mirror_->status().pending == 0; });
    hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "f");
  save_in_tick(copy_ / "f", "the first save!");
  ASSERT_TRUE(agent.sent(wire_size(sync::Mkdir{1, "f", 0755}))) << "the host's folder was never sent";
  // The agent reports the first save and refuses the folder, then waits again.
  ASSERT_TRUE(agent.until_entering({SYS_poll, SYS_ppoll})) << "the agent never answered the host's folder";
  save_in_tick(copy_ / "f", "the second save");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the host never decided the path again";
  ASSERT_TRUE(hook_sent_) << "the second save was never written back";
  expect_settled({{"f", "the first save!"}, {"f", "the second save"}});
  EXPECT_EQ(tree_of(host_)["f"], "d");
}

// The host removes a folder (`rm -rf d`) in the instant after the mirror made the folders of the
// container's file written into it, before the file is opened there: the file is a creation the
// removal cannot beat, so it stays on both sides, and nothing counts as failed.
TEST_F(MirrorCrossingTest, AHostRemovalWhileTheContainersFileIsBegunKeepsIt) {
  fs::create_directories(host_ / "d");
  start({}, [this](const std::string& path) {
    if (path == "d/c.txt" && !hooked_.exchange(true)) fs::remove_all(host_ / "d");
  });
  save(copy_ / "d" / "c.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); }));
  expect_settled({{"d/c.txt", "the container's"}});
}

// The host saves a file and moves it on (`save b; mv b moved`) in the instant before the
// container's new file at that name is written back: the write-back finds the name free, and the
// host's move, read after it, took the host's own file, not the container's now recorded there.
// Saved within one tick of the clock at one size, the two hold the same size and time, so the
// record cannot tell them apart: the move sent to the copy would carry the container's file to the
// new name, and each side would keep its own bytes there, the mirror taking them for agreed.
TEST_F(MirrorCrossingTest, AHostMoveOfItsOwnNewFileReadAfterTheContainersFileTookTheNameKeepsBoth) {
  // The sender held where it waits, so that it reads the host's save and move only once the
  // container's file is written back.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  save(host_ / "b", "the host's file");
  fs::rename(host_ / "b", host_ / "moved");
  write_text(dir_ / "staged", "the container's");
  fs::last_write_time(dir_ / "staged", fs::last_write_time(host_ / "moved"));
  fs::rename(dir_ / "staged", copy_ / "b");
  ASSERT_TRUE(eventually([&] { return holds(tree_of(host_), "b", "the container's"); }))
      << "the container's file was never written back";
  gate->go = true;
  expect_settled({{"b", "the container's"}, {"moved", "the host's file"}, {"w", "the host's"}});
}

// The host moves a folder into another (`mv b a/b`) as the container moves that other into the
// first (`mv a b/b`). The host cannot make the container's move, which would put its folder inside
// itself, and asks the copy for the container's folder where the host's move on its way takes it
// (`a/b/b`). The copy refuses that move, as the container makes a folder at its destination (`a/b`)
// in the instant the copy makes it, answers that it holds nothing where the questions ask, and the
// container moves its folder on (`mv b/b b/moved`): what the folder holds is asked for again at the
// refused move's source, where the copy still holds it, and reaches the host. The host's removal of
// that source's folder (`b`, which its move emptied) may be sent before the mirror reads the second
// move: it leaves the moved folder in the copy.
TEST_F(MirrorCrossingTest, AContainersMoveOfItsFolderAfterTheCopyRefusedTheHostMoveTheQuestionsWentThroughKeepsWhatItHolds) {
  write_text(host_ / "a" / "c" / "x", "in the folder the container moves");
  write_text(host_ / "b" / "y", "in the folder the host moves");
  MirrorOptions options = mirror_options();
  // The container's second move made once the copy answered where the host's refused move would
  // have taken its folder. On the mirror's thread, it throws nothing: a move that failed leaves the
  // folder missing at its new name, which the check below tells.
  options.before_write_back = [this](const std::string& path) {
    std::error_code moved;
    if (path == "a/b/b" && !hooked_.exchange(true)) fs::rename(copy_ / "b" / "b", copy_ / "b" / "moved", moved);
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a", copy_ / "b" / "b");
  fs::rename(host_ / "b", host_ / "a" / "b");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "b", "a/b"}))) << "the host's move was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_renameat2})) << "the copy never made the host's move";
  fs::create_directory(copy_ / "a" / "b");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the copy never answered for the container's folder";
  expect_settled({{"b/moved/c/x", "in the folder the container moves"}, {"a/b/y", "in the folder the host moves"}});
}

// The host saves a new file and moves it on (`save b; mv b moved`) as the container saves its own
// new file at that name, within one tick of the clock at the same size: the host's file is on its
// way to the copy when the container's is reported, and the host's move is read only after the
// report. The copy reports the state before it applies the host's file, so the report is the
// container's own file, not the host's come back: it is written back at the name, and the host's
// moved file goes to the copy as new.
TEST_F(MirrorCrossingTest, AContainersNewFileAtTheSizeAndTimeOfTheHostsOnItsWayIsKept) {
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  // The host's move made just before the container's file is decided on; the report after it, read
  // once that decision is done, lets the sender read the move.
  options.before_write_back = [this, gate](const std::string& path) {
    if (path == "b" && !hooked_.exchange(true)) fs::rename(host_ / "b", host_ / "moved");
    if (path == "c") gate->go = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "b", "the host's file");
  ASSERT_TRUE(agent.sent(wire_size(sync::Put{1, "b", sync::PutMode::replace, 0644, 0, 15, std::nullopt}) +
                         wire_size(sync::Data{"the host's file"})))
      << "the host's file was never sent";
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  write_text(dir_ / "staged", "the container's");
  fs::last_write_time(dir_ / "staged", fs::last_write_time(host_ / "b"));
  fs::rename(dir_ / "staged", copy_ / "b");
  write_text(copy_ / "c", "the container's next");
  agent.release();
  expect_settled({{"b", "the container's"}, {"moved", "the host's file"}, {"c", "the container's next"}, {"w", "the host's"}});
}

// The host replaces a folder with a file (`rm -rf d; save d`) in the instant after the mirror made
// the folders of the container's file written into it, before the file is opened there: both are
// new, so the container's file stays in its folder and the host's file beside it, and nothing
// counts as failed.
TEST_F(MirrorCrossingTest, AHostFileReplacingTheFolderWhileTheContainersFileIsBegunKeepsBoth) {
  fs::create_directories(host_ / "d");
  start({}, [this](const std::string& path) {
    if (path != "d/c.txt" || hooked_.exchange(true)) return;
    fs::remove_all(host_ / "d");
    save(host_ / "d", "the host's");
  });
  save(copy_ / "d" / "c.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); }));
  expect_settled({{"d/c.txt", "the container's"}, {"d", "the host's"}});
}

// The host removes a folder with a folder in it and saves a file at the inner folder's name
// (`rm -rf a; save a/c`) as the container saves a file into the inner folder (`save a/c/c`), just
// after the agent read the host's requests. The agent reports the container's file as it refuses
// the host's removal of `a/c`, then removes `a` with it, and the host's file lands at `a/c`. The
// container's file is a creation that beats the removal: its folder takes the name on the host,
// the host's file lies beside it, and the copy, which holds the host's file at the name by then,
// comes to hold the same.
TEST_F(MirrorCrossingTest, AContainersFileInAFolderTheHostReplacedByAFileAcrossItsRemovalKeepsBoth) {
  fs::create_directories(host_ / "a" / "c");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "a");
  const int removals = wire_size(sync::Remove{1, "a/c"}) + wire_size(sync::Remove{2, "a"});
  ASSERT_TRUE(agent.sent(removals)) << "the host's removals were never sent";
  save(host_ / "a" / "c", "the host's");
  const int requests = removals + wire_size(sync::Mkdir{3, "a", 0755}) +
                       wire_size(sync::Put{4, "a/c", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) +
                       wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(requests)) << "the host's file was never sent";
  ASSERT_TRUE(agent.until_read_all()) << "the agent never read the host's requests";
  save(copy_ / "a" / "c" / "c", "the container's");
  agent.release();
  expect_settled({{"a/c/c", "the container's"}, {"a/c", "the host's"}});
}

// The host moves a folder onto a new name (`mv a/c b`) as the container makes a folder of its own
// at that name and saves a file of one name into both (`save b/g.txt; save a/c/g.txt`): the copy
// refuses the host's move, as it never replaces a folder holding an entry. Both files are the
// container's work and both stay on both sides, neither over the other: the one saved into the
// folder the host moved where the copy still holds that folder.
TEST_F(MirrorCrossingTest, AHostMoveOntoANameWhereTheContainerMadeAFolderOfItsOwnKeepsBothFiles) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "b");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a/c", "b"}))) << "the host's move was never sent";
  save(copy_ / "b" / "g.txt", "the container's, in its own folder");
  save(copy_ / "a" / "c" / "g.txt", "the container's, in the folder the host moved");
  agent.release();
  expect_settled({{"b/g.txt", "the container's, in its own folder"},
                  {"b/g.txt", "the container's, in the folder the host moved", "a/c/g.txt"},
                  {"b/x", "seen by both"}});
}

// The host moves a folder onto an empty folder the container made (`mv a/c b`) in the instant
// before the container's file saved into that folder is written back, which then lands in the
// moved folder; the mirror reads the host's move only after that, and the copy, holding the
// container's file in its own folder at the name, refuses it. A file the container saves in the
// folder the host moved (`save a/c/g.txt`) just before stays at its path, where the copy holds it:
// neither file takes the other's place, nor lies beside it.
TEST_F(MirrorCrossingTest, AHostMoveOntoAFolderTheContainerFilledBeforeTheMoveWasReadKeepsBothFiles) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  // The sender held where it waits for the host's events, so that it reads the host's move only
  // once the container's file is written back.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  fs::create_directory(copy_ / "b");
  ASSERT_TRUE(eventually([&] { return fs::is_directory(host_ / "b"); })) << "the container's folder was never made on the host";
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  fs::rename(host_ / "a" / "c", host_ / "b");
  save(copy_ / "b" / "g.txt", "the container's, in its own folder");
  ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "b" / "g.txt"); })) << "the container's file was never written back";
  (void)mirror_->status();  // taken once the write-back lets go of the mirror's lock
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  gate->go = true;
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a/c", "b"}))) << "the host's move was never sent";
  save(copy_ / "a" / "c" / "g.txt", "the container's, in the folder the host moved");
  agent.release();
  expect_settled({{"b/g.txt", "the container's, in its own folder"},
                  {"a/c/g.txt", "the container's, in the folder the host moved"},
                  {"b/x", "seen by both"},
                  {"w", "the host's"}});
  EXPECT_EQ(mirror_->status().conflicts, 0u) << shown(tree_of(host_));
}

// The container renames a folder while the host saves a new file into it, neither having seen
// the other's change: the host's file ends on both sides alike, in the renamed folder or in one
// made again at the old name.
TEST_F(MirrorCrossingTest, AHostSaveIntoAFolderTheContainerRenamesEndsAlike) {
  write_text(host_ / "r" / "x.txt", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "r", copy_ / "s");
  save(host_ / "r" / "new.txt", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  expect_settled({{"s/x.txt", "seen by both"}, {"r/new.txt", "the host's", "s/new.txt"}});
}

// The container moves a folder away and saves a file at its name (`mv b moved; save b`, as an
// editor saves through a backup) while the host writes into the folder, neither having seen the
// other's change: the agent meets the container's change first, so the host's request finds a
// file where its folder was, and leaves it. Both sides end alike with the container's file, what
// the host wrote (in a folder made again at the name, or carried into the moved one), and what
// the folder held.
TEST_F(MirrorCrossingTest, AHostWriteIntoAFolderTheContainerReplacedByAFileKeepsBoth) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& host)> write;
    std::vector<Written> kept;
  };
  std::vector<Case> cases = {
      {"a file saved in it", [&](const fs::path& host) { save(host / "b" / "new.txt", "the host's"); },
       {{"b/new.txt", "the host's", "moved/new.txt"}}},
      {"a folder made in it, with a file", [&](const fs::path& host) {
         fs::create_directories(host / "b" / "sub");
         save(host / "b" / "sub" / "new.txt", "the host's");
       },
       {{"b/sub/new.txt", "the host's", "moved/sub/new.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mirror_.reset();
    for (const fs::path& side : {host_, copy_}) fs::remove_all(side), fs::create_directories(side);
    fs::remove(dir_ / "records.json");
    write_text(host_ / "b" / "old.txt", "seen by both");
    start();
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    fs::rename(copy_ / "b", copy_ / "moved");
    save(copy_ / "b", "the container's");
    c.write(host_);
    ASSERT_TRUE(agent.release_once_sent()) << "the host's change was never sent";
    std::vector<Written> kept = c.kept;
    kept.push_back({"b", "the container's"});
    kept.push_back({"moved/old.txt", "seen by both"});
    expect_settled(kept);
  }
}

// The host saves a file into a new folder (`save b/a`) as the container moves a folder onto that
// folder's name (`mv a b`), and then removes the file or moves it into the folder the container
// moved (`mv b/a a/f`), read only once the container's move is put in place: the copy applies the
// container's move first, so the host's folder and file land in the moved folder there, and on the
// host the container's folder lies beside the host's. The host's file, landed in the copy, is the
// host's own write and goes where the host's change takes it: nothing stays at `b/a` on either side.
TEST_F(MirrorCrossingTest, AHostFileLandingInAFolderTheContainerMovedOntoItsFolderFollowsTheHostsNextChange) {
  struct Change {
    const char* what;
    std::function<void(const fs::path& host)> change;
    std::vector<Written> kept;
  };
  std::vector<Change> changes = {
      {"removed", [](const fs::path& host) { fs::remove(host / "b" / "a"); }, {}},
      {"moved into the folder the container moved",
       [](const fs::path& host) { fs::rename(host / "b" / "a", host / "a" / "f"); }, {{"b/f", "the host's", "a/f"}}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    mirror_.reset();
    for (const fs::path& side : {host_, copy_}) fs::remove_all(side), fs::create_directories(side);
    fs::remove(dir_ / "records.json");
    write_text(host_ / "a" / "c" / "c", "seen by both");
    // The sender held where it waits for the host's events, so that it reads the host's change of
    // its file only once the container's move is put in place.
    auto gate = std::make_shared<SenderGate>();
    MirrorOptions options = mirror_options();
    options.before_watch_wait = SenderGate::hook(gate);
    ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    save(host_ / "b" / "a", "the host's");
    const int made = wire_size(sync::Mkdir{1, "b", 0755}) +
                     wire_size(sync::Put{1, "b/a", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) +
                     wire_size(sync::Data{"the host's"});
    ASSERT_TRUE(agent.sent(made)) << "the host's folder and file were never sent";
    ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
    fs::rename(copy_ / "a", copy_ / "b");
    c.change(host_);
    agent.release();
    ASSERT_TRUE(eventually([&] { return !fs::exists(host_ / "a"); })) << "the container's move was never put in place";
    gate->go = true;
    std::vector<Written> kept = c.kept;
    kept.push_back({"b/c/c", "seen by both"});
    kept.push_back({"w", "the host's"});
    expect_settled(kept, {"b/a"});
  }
}

// As a build does with its output, the container renames a folder and then removes it (`mv r s &&
// rm -rf s`) while the host saves a new file into it: the move's crossing leaves the records of
// what the move carried standing, so the removal takes the container's files on the host too,
// and only the host's new file is left to settle.
TEST_F(MirrorCrossingTest, AContainersRenameAndRemovalAcrossAHostSaveRemovesWhatItMoved) {
  write_text(host_ / "r" / "x.txt", "seen by both");
  write_text(host_ / "r" / "sub" / "y.txt", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "r", copy_ / "s");
  fs::remove_all(copy_ / "s");
  save(host_ / "r" / "new.txt", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  expect_settled({{"r/new.txt", "the host's", "s/new.txt"}}, {"r/x.txt", "r/sub", "s/x.txt", "s/sub"});
}

// The host moves a folder (`mv a moved`) as the container writes a new file into it: the copy
// refuses the move over the file it has not reported yet, and the file, written back through the
// move into the host's moved folder, ends on both sides beside what the move carried.
TEST_F(MirrorCrossingTest, AHostMoveOfAFolderTheContainerWritesIntoKeepsTheFile) {
  write_text(host_ / "a" / "x.txt", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  write_text(copy_ / "a" / "g.txt", "the container's");
  fs::rename(host_ / "a", host_ / "moved");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  expect_settled({{"moved/x.txt", "seen by both"}, {"moved/g.txt", "the container's", "a/g.txt"}});
}

// The container moves a file out of a folder (`mv a/c/g a/f`) as the host saves a new version of
// it and then moves the folder (`mv a moved`), neither having seen the other's change: the host's
// save, on its way under the folder's new name when the container's move is reported, beats the
// move's removal of the old name. The host's version stays at the file's path in the moved folder,
// the version the container moved at its new name, on both sides.
TEST_F(MirrorCrossingTest, AContainersMoveOfAFileTheHostSavesThenMovesTheFolderOfKeepsBoth) {
  write_text(host_ / "a" / "c" / "g", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "c" / "g", copy_ / "a" / "f");
  save(host_ / "a" / "c" / "g", "the host's");
  const int put = wire_size(sync::Put{1, "a/c/g", sync::PutMode::replace, 0644, 0, 10, sync::Base{12, 0}}) +
                  wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  fs::rename(host_ / "a", host_ / "moved");
  ASSERT_TRUE(agent.release_once_sent(put + wire_size(sync::Rename{1, "a", "moved"}))) << "the host's move was never sent";
  expect_settled({{"moved/c/g", "the host's"}, {"moved/f", "seen by both"}}, {"a"});
}

// The container replaces a folder with a file it moves there (`rm -rf b; mv a/g b`) as the host
// saves into the folder: the copy reports the file it finds at the folder's name, then the move
// that put it there. The host keeps its folder with its save, and the container's file, one
// version reported twice, lies beside it once.
TEST_F(MirrorCrossingTest, AContainersFileMovedOntoAFolderTheHostKeepsLiesBesideItOnce) {
  write_text(host_ / "a" / "g", "the container's, moved");
  write_text(host_ / "b" / "f", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(copy_ / "b");
  fs::rename(copy_ / "a" / "g", copy_ / "b");
  save(host_ / "b" / "f", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  expect_settled({{"b/f", "the host's"}, {"b", "the container's, moved"}}, {"a/g"});
}

// The host moves a folder within another (`mv a/b a/moved`) and makes a folder of its own at a new
// name (`mkdir t`), as the container moves the outer folder to that name (`mv a t`): the copy
// refuses the host's move, as the container took its source along. The container's folder lies
// beside the host's new one, and the sides end alike, with the moved folder's file on both, once
// under the name the host gave it or the one the container's move left it at.
TEST_F(MirrorCrossingTest, AContainersMoveOntoAHostsNewFolderAcrossAHostMoveWithinItEndsAlike) {
  write_text(host_ / "a" / "b" / "x", "seen by both");
  write_text(host_ / "a" / "y", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a", copy_ / "t");
  fs::rename(host_ / "a" / "b", host_ / "a" / "moved");
  fs::create_directory(host_ / "t");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "a/b", "a/moved"}) + wire_size(sync::Mkdir{1, "t", 0755})))
      << "the host's move and new folder were never sent";
  expect_settled({{"t/moved/x", "seen by both", "t/b/x"}, {"t/y", "seen by both too"}}, {"a"});
}

// Both sides make the same move (`mv b/c b/moved`), neither having seen the other's: the copy
// reports the container's move while the host's is on its way, and refuses the host's, whose source
// the container took. One move made twice is agreement: the entry, and what a folder holds, stays
// at the new name on both sides.
class MirrorSameMoveTest : public MirrorCrossingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MirrorSameMoveTest, MadeOnBothSidesKeepsTheEntryAtItsNewName) {
  const bool folder = GetParam();  // `b/c` a folder holding `x`, else a file
  const std::string file = folder ? "b/c/x" : "b/c", moved = folder ? "b/moved/x" : "b/moved";
  write_text(host_ / file, "seen by both");
  write_text(host_ / "b" / "kept.txt", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "b" / "c", copy_ / "b" / "moved");
  fs::rename(host_ / "b" / "c", host_ / "b" / "moved");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  // Both sides hold the move's outcome at once: a file the container saves after it, reported after
  // it, reaches the host once the move's report is handled.
  write_text(copy_ / "after.txt", "the container's, after the move");
  ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "after.txt"); }));
  expect_settled({{moved, "seen by both"}, {"b/kept.txt", "seen by both too"}, {"after.txt", "the container's, after the move"}},
                 {"b/c"});
}

INSTANTIATE_TEST_SUITE_P(Entries, MirrorSameMoveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "AFolder" : "AFile"); });

// Both sides make the same move of a folder (`mv a/c b/moved`), and the container makes the folder
// anew at its old name and saves there a file of a name the folder held (`a/c/x`), all before the
// host's move reaches the copy: the copy reports its move and what the moved folder holds, then the
// new file through the host's move, which it refuses. The new file, written over the moved one on
// the host, and the moved one the copy holds are told apart again, and both sides end alike.
TEST_F(MirrorCrossingTest, TheSameMoveOnBothSidesThenTheContainersSaveAtTheOldNameEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  write_text(host_ / "a" / "c" / "y", "seen by both too");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "c", copy_ / "b" / "moved");
  write_text(copy_ / "a" / "c" / "x", "the container's, made anew");
  fs::rename(host_ / "a" / "c", host_ / "b" / "moved");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "a/c", "b/moved"}))) << "the host's move was never sent";
  expect_settled({{"b/moved/x", "the container's, made anew", "a/c/x"}, {"b/moved/y", "seen by both too"}});
}

// The host removes a file in a folder and then moves the folder (`rm a/f; mv a moved`) as the
// container makes the same move, before the host's removal reaches the copy: the copy applies the
// removal where the file no longer is, and holds it at the new name. The host removed it: it goes
// from there too, and both sides end alike.
TEST_F(MirrorCrossingTest, AHostRemovalThenTheSameMoveOnBothSidesTakesTheFileAtTheNewName) {
  write_text(host_ / "a" / "f", "seen by both, removed by the host");
  write_text(host_ / "a" / "g", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "a" / "f");
  const int removed = wire_size(sync::Remove{1, "a/f"});
  ASSERT_TRUE(agent.sent(removed)) << "the host's removal was never sent";
  fs::rename(host_ / "a", host_ / "moved");
  ASSERT_TRUE(agent.sent(removed + wire_size(sync::Rename{2, "a", "moved"}))) << "the host's move was never sent";
  fs::rename(copy_ / "a", copy_ / "moved");
  agent.release();
  expect_settled({{"moved/g", "seen by both"}}, {"moved/f", "a/f"});
}

// The container saves a new file into a folder (`b/f`) and moves another folder onto a free name
// (`mv a moved`), as the host moves the first folder to that very name and saves a file at its old
// one (`mv b moved; save b/n`): the copy reports the file through the host's move, then the
// container's move onto the name, and refuses the host's move. The container's file, written back
// into the host's moved folder, stays there on both sides, as does what each moved folder held.
TEST_F(MirrorCrossingTest, AContainersMoveOntoTheNameOfAHostMoveOnItsWayKeepsTheFileReportedThroughIt) {
  write_text(host_ / "a" / "y", "seen by both");
  write_text(host_ / "b" / "x", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  write_text(copy_ / "b" / "f", "the container's");
  fs::rename(copy_ / "a", copy_ / "moved");
  fs::rename(host_ / "b", host_ / "moved");
  save(host_ / "b" / "n", "the host's");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b", "moved"}))) << "the host's move was never sent";
  expect_settled({{"moved/f", "the container's", "b/f"},
                  {"moved/x", "seen by both too", "b/x"},
                  {"moved/y", "seen by both"},
                  {"b/n", "the host's"}});
}

// The container moves a file onto a free name and then a folder elsewhere (`mv g.txt moved; mv b
// a/f`) as the host moves that folder onto the first name (`mv b moved`): the copy reports both
// moves, the folder's through the host's move on its way, then refuses the host's move, whose source
// the container took. The host keeps its folder at the name and the container's file beside it, and
// cannot move its folder after the container's; what the container's folder holds at its new name
// is asked for entry by entry, and stands on both sides.
TEST_F(MirrorCrossingTest, AContainersMoveOfTheSourceOfAHostMoveOntoTheNameOfItsOtherMoveKeepsWhatTheFolderHeld) {
  write_text(host_ / "a" / "y", "seen by both");
  write_text(host_ / "b" / "c" / "x", "seen by both, moved by both");
  write_text(host_ / "g.txt", "seen by both, moved by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "g.txt", copy_ / "moved");
  fs::rename(copy_ / "b", copy_ / "a" / "f");
  fs::rename(host_ / "b", host_ / "moved");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b", "moved"}))) << "the host's move was never sent";
  expect_settled({{"a/f/c/x", "seen by both, moved by both"},
                  {"moved", "seen by both, moved by the container"},
                  {"a/y", "seen by both"}},
                 {"b", "g.txt"});
}

// The host moves a folder onto a free name and makes a new one at the old name (`mv a moved; mkdir
// a`) as the container moves a folder out of it onto that very name (`mv a/b moved`): the copy
// reports its move through the host's on its way, then refuses the host's move. The container's
// move took `a/b` from the copy, so the folder the host makes there just as the move is written
// back (`mkdir a/b`) is new to the copy, and reaches it.
TEST_F(MirrorCrossingTest, AHostFolderMadeWhereTheContainerMovedOneOntoTheHostsMoveReachesTheCopy) {
  fs::create_directories(host_ / "a" / "b");
  write_text(host_ / "a" / "x", "seen by both, moved by the host");
  start({}, {}, [this](const std::string& path) {
    if (path != "moved/b" || hooked_.exchange(true)) return;
    fs::create_directory(host_ / "a" / "b");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "b", copy_ / "moved");
  fs::rename(host_ / "a", host_ / "moved");
  fs::create_directory(host_ / "a");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "a", "moved"}) + wire_size(sync::Mkdir{1, "a", 0755})))
      << "the host's move and new folder were never sent";
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's move was never written back";
  expect_settled({{"moved/x", "seen by both, moved by the host"}}, {"a/x"});
  EXPECT_TRUE(fs::is_directory(host_ / "a" / "b"));
}

// The host moves a folder (`mv a b`) onto a name where the container has just made a folder with a
// file in it: a rename never destroys what stands at its destination, so the container's file
// stays on both sides beside the host's moved one.
TEST_F(MirrorCrossingTest, AHostMoveOntoAFolderTheContainerMadeKeepsItsFile) {
  write_text(host_ / "a" / "x.txt", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(copy_ / "b");
  write_text(copy_ / "b" / "n.txt", "the container's");
  fs::rename(host_ / "a", host_ / "b");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  expect_settled({{"b/x.txt", "seen by both"}, {"b/n.txt", "the container's"}}, {"a"});
}

// As above, then the folder above is moved too (`mv a/c a/a; mv a moved`), as the container makes
// an empty folder at the first move's destination (`mkdir a/a`): the copy refuses the first move
// and applies the second, which takes the container's folder to the host's folder's last name.
// What the host's folder holds is not in the copy there, and reaches it: the records the refused
// move set at its destination went along with the second move and must not pass for agreed.
TEST_F(MirrorCrossingTest, AHostMoveTheCopyRefusesThenAMoveOfTheFolderAboveLeavesWhatTheFolderHeldOnBothSides) {
  write_text(host_ / "a" / "c" / "f", "seen by both, moved by the host");
  fs::create_directories(host_ / "a" / "c" / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(copy_ / "a" / "a");
  fs::rename(host_ / "a" / "c", host_ / "a" / "a");
  const int moved = wire_size(sync::Rename{1, "a/c", "a/a"});
  ASSERT_TRUE(agent.sent(moved)) << "the host's first move was never sent";
  fs::rename(host_ / "a", host_ / "moved");
  ASSERT_TRUE(agent.sent(moved + wire_size(sync::Rename{2, "a", "moved"}))) << "the host's second move was never sent";
  agent.release();
  expect_settled({{"moved/a/f", "seen by both, moved by the host"}}, {"a", "moved/c"});
  EXPECT_TRUE(tree_of(copy_).contains("moved/a/b")) << shown(tree_of(copy_));
}

// The host moves its file onto a name (`mv b/f a/moved`) as the container moves its own onto the
// same name and then the folder away (`mv b/g a/moved; mv a c`): the two files differ, so one
// stands at the path and the other beside it, once, however often the container's is reported.
TEST_F(MirrorCrossingTest, TwoMovesOntoOneNameThenTheFoldersMoveLeaveOneConflictCopy) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "f", "the host's");
  write_text(host_ / "b" / "g", "the container's");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "b" / "g", copy_ / "a" / "moved");
  fs::rename(copy_ / "a", copy_ / "c");
  fs::rename(host_ / "b" / "f", host_ / "a" / "moved");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  expect_settled({{"c/moved", "the host's", "a/moved"}, {"c/moved", "the container's", "a/moved"},
                  {"c/kept.txt", "seen by both", "a/kept.txt"}},
                 {"b/f", "b/g"});
}

// The container moves a folder onto a name (`mv a b/b`) where the host saves a file, as the host
// saves a new file into the folder: the host's file keeps the name, the container's folder lies
// beside it, and the host's new file is found once, in that folder, on both sides.
TEST_F(MirrorCrossingTest, AContainersFolderMovedOntoAHostFileKeepsTheHostsSaveIntoIt) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  write_text(host_ / "b" / "kept.txt", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a", copy_ / "b" / "b");
  save(host_ / "b" / "b", "the host's");
  save(host_ / "a" / "c" / "n", "the host's new");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's files were never sent";
  expect_settled({{"b/b", "the host's"}, {"b/b/c/x", "seen by both"}, {"b/b/c/n", "the host's new"},
                  {"b/kept.txt", "seen by both too"}},
                 {"a"});
}

// The container moves a folder onto a name where the host has just saved a file, then writes a new
// file into it (`mv c b; save b/x`): the moved folder lands beside the host's file, and the new
// file, reported after the move, makes the folder again at the name. What the moved folder held
// stays on both sides, under one name or the other.
TEST_F(MirrorCrossingTest, AContainersWriteIntoAFolderItMovedOntoAHostFileKeepsWhatTheFolderHeld) {
  write_text(host_ / "c" / "g" / "y", "seen by both");
  start([this](const std::string& path) {
    if (path == "b" && !hooked_.exchange(true)) save(host_ / "b", "the host's");
  });
  fs::rename(copy_ / "c", copy_ / "b");
  write_text(copy_ / "b" / "x", "the container's");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); }));
  expect_settled({{"b", "the host's"}, {"b/g/y", "seen by both"}, {"b/x", "the container's"}}, {"c"});
}

// The container moves a folder away (`mv a b/a`) as the host saves a file into it (`a/c`), the
// save's event read under the folder's old name just before the mirror moves the host's folder
// along. Before the mirror looks at the file, the host makes the folder anew with a folder at the
// file's name (`mkdir -p a/c`), which goes to the copy; the host then moves its new folder on (`mv
// a moved`) before the events of the mirror's move are read. The copy, whose folder `a` went with
// the container's move, holds the new one only as a folder the mirror knows of: the host's move
// carries it along, and none is left at `a` in the copy alone.
TEST_F(MirrorCrossingTest, AHostFolderMadeAnewWhereTheContainerMovedItsFolderAwayFollowsTheHostsMove) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "f", "seen by both too");
  // The sender held at its next wait once `holding` is set; `sender` names its thread.
  struct Stop {
    std::atomic<bool> holding = false, held = false;
    std::atomic<pid_t> sender = 0;
  };
  auto stop = std::make_shared<Stop>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = [stop] {
    stop->sender = gettid();
    if (!stop->holding) return;
    stop->held = true;
    (void)eventually([&] { return !stop->holding.load(); });
  };
  // The mirror's lock is held here, and the sender, waiting for events in poll, reads the save's at
  // once; on its way to poll it would wait for the lock instead, and the save's event would be read
  // only after the move, under the new name.
  options.before_host_move = [this](const std::string& path) {
    if (path != "a" || hooked_.exchange(true)) return;
    save(host_ / "a" / "c", "the host's");
    (void)eventually(host_events_read);
  };
  // The sender may look at the save's path as soon as it has read its events, before the hook above
  // sees that they were read: the save having been made is what tells the look is its own.
  options.before_host_look = [this, stop](const std::string& path) {
    if (path != "a/c" || !hooked_ || hook_sent_.exchange(true)) return;
    if (!eventually([&] { return fs::exists(host_ / "b" / "a" / "c"); })) return;
    fs::create_directories(host_ / "a" / "c");
    stop->holding = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  // The first copy done, the sender may still be on its way to its first wait.
  ASSERT_TRUE(eventually([&] { return stop->sender != 0 && waits_in_poll(stop->sender); }))
      << "the sender never came to wait for the host's events";
  fs::rename(copy_ / "a", copy_ / "b" / "a");
  ASSERT_TRUE(eventually([&] { return hook_sent_ && stop->held; })) << "the host's save was never looked at";
  fs::rename(host_ / "a", host_ / "moved");
  stop->holding = false;
  expect_settled({{"b/a/kept.txt", "seen by both"}, {"b/a/c", "the host's"}, {"b/f", "seen by both too"}}, {"a"});
  EXPECT_TRUE(fs::is_directory(copy_ / "moved" / "c"));
}

// The container moves a folder onto a name where the host saves a file (`mv b a/b`), and the host
// moves a file into that folder (`mv x b/y`) just as the mirror moves the host's folder beside its
// file: the copy no longer holds the folder the host's move names, so the move goes as a removal
// of the old name, and the file reaches the copy in the folder beside, where the host holds it. No
// folder is left in the copy at the old name.
TEST_F(MirrorCrossingTest, AHostMoveIntoAFolderTheContainerMovedAwayLeavesNoFolderBehind) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "f", "seen by both too");
  write_text(host_ / "x", "seen by both, moved by the host");
  auto sender = std::make_shared<std::atomic<pid_t>>(0);
  MirrorOptions options = mirror_options();
  options.before_watch_wait = [sender] { *sender = gettid(); };
  options.before_host_move = [this](const std::string& path) {
    if (path != "b" || hooked_.exchange(true)) return;
    fs::rename(host_ / "x", host_ / "b" / "y");
    // Read before the mirror moves the folder, the host's move names the folder's old path. The
    // mirror's lock is held here: the sender reads the move at once only from its wait in poll.
    hook_done_ = eventually(host_events_read);
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "b", copy_ / "a" / "b");
  save(host_ / "a" / "b", "the host's");
  ASSERT_TRUE(agent.sent()) << "the host's file was never sent";
  // The sender, having sent the file, may still be on its way to its wait.
  ASSERT_TRUE(eventually([&] { return waits_in_poll(*sender); })) << "the sender never came to wait for the host's events";
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the mirror never moved b on the host";
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the host's move was never read";
  expect_settled({{"a/b", "the host's"}, {"a/b/f", "seen by both too"}, {"a/b/y", "seen by both, moved by the host"},
                  {"a/kept.txt", "seen by both"}},
                 {"b", "x"});
}

// The container moves a folder away (`mv b f`) as the host moves a file into it and removes it there
// (`mv x b/y`, `rm b/y`), neither side having seen the other's: the copy makes the folder anew for
// the host's move, which lands there after the container's, and the host's removal empties it. That
// folder is the mirror's own, not the container's work: it goes from the copy rather than come back
// to the host, and the sides end alike.
TEST_F(MirrorCrossingTest, AHostMoveIntoAFolderTheContainerMovedAwayThenItsRemovalLeavesNoFolderBehind) {
  write_text(host_ / "b" / "k", "seen by both");
  write_text(host_ / "x", "seen by both, moved by the host");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "b", copy_ / "f");
  fs::rename(host_ / "x", host_ / "b" / "y");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "x", "b/y"}))) << "the host's move was never sent";
  fs::remove(host_ / "b" / "y");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "x", "b/y"}) + wire_size(sync::Remove{1, "b/y"})))
      << "the host's removal was never sent";
  expect_settled({{"f/k", "seen by both"}}, {"b", "x"});
}

// The container moves a folder onto a name where the host has just made a folder of its own (`mv b
// f`), as the host moves a folder out of it (`mv b/c a/moved`): the container's folder lands beside
// the host's, and the host's move, on its way, finds nothing at its source in the copy, which the
// container's move took along. What the copy holds there is asked for, so that the sides end alike.
TEST_F(MirrorCrossingTest, AContainersMoveOntoAHostFolderCrossingAHostMoveOutOfItEndsAlike) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "c" / "x", "seen by both, moved by the host");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "b", copy_ / "f");
  fs::rename(host_ / "b" / "c", host_ / "a" / "moved");
  fs::create_directory(host_ / "f");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b/c", "a/moved"}) + wire_size(sync::Mkdir{1, "f", 0755})))
      << "the host's move and folder were never sent";
  expect_settled({{"a/moved/x", "seen by both, moved by the host"}, {"a/kept.txt", "seen by both"}}, {"b"});
}

// As above, while the host removes a folder inside the one the container moves (`rm -rf c/g`),
// its removal on the way to the copy as the move is reported: the removal finds nothing at the old
// name, and what it removed is decided again at the new one, where the copy holds it, so that the
// sides end alike.
TEST_F(MirrorCrossingTest, AHostRemovalCrossingAFolderMovedOntoAHostFileRemovesItAtTheNewName) {
  write_text(host_ / "c" / "g" / "y", "seen by both");
  write_text(host_ / "c" / "x", "seen by both too");
  start([this](const std::string& path) {
    if (path == "b" && !hooked_.exchange(true)) save(host_ / "b", "the host's");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "c", copy_ / "b");
  write_text(copy_ / "b" / "n", "the container's");
  fs::remove_all(host_ / "c" / "g");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's removal was never sent";
  ASSERT_TRUE(eventually([&] { return hooked_.load(); }));
  expect_settled({{"b", "the host's"}, {"b/x", "seen by both too"}, {"b/n", "the container's"}}, {"c"});
}

// The host removes a file in a folder (`rm d/x`) and makes an empty folder anew with a file in it
// (`rmdir b; mkdir b; save b/n`) as the container moves the first folder over the empty one
// (`mv d b`), its move reported before the copy takes the host's requests. The removal of the file
// finds nothing at the old name, and the copy refuses the removal of the folder, which holds the
// container's entries by then; the host keeps its folder, holding what the container never saw,
// and the container's lands beside it. The file the host removed goes from the copy at its new
// name too, or the copy alone would hold it.
TEST_F(MirrorCrossingTest, AHostRemovalInAFolderTheContainerMovedOntoAHostFolderItKeepsRemovesItAtTheNewName) {
  write_text(host_ / "d" / "x", "seen by both, removed by the host");
  write_text(host_ / "d" / "k", "seen by both");
  fs::create_directory(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(host_ / "d" / "x");
  fs::remove(host_ / "b");
  const int removals = wire_size(sync::Remove{1, "d/x"}) + wire_size(sync::Remove{1, "b"});
  ASSERT_TRUE(agent.sent(removals)) << "the host's removals were never sent";
  fs::create_directory(host_ / "b");
  save(host_ / "b" / "n", "the host's");
  const int sent = removals + wire_size(sync::Mkdir{1, "b", 0755}) +
                   wire_size(sync::Put{1, "b/n", sync::PutMode::create, 0644, 0, 10, std::nullopt}) +
                   wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's folder and file were never sent";
  write_text(copy_ / "d" / "m", "the container's");
  fs::rename(copy_ / "d", copy_ / "b");
  agent.release();
  expect_settled({{"b/n", "the host's"}}, {"d", "b/x", "b/k"});
  // The sides are alike by now: the container's files are kept once each, wherever they lie.
  auto holding = [host = tree_of(host_)](const std::string& leaf) {
    std::vector<std::string> found;
    for (const auto& [path, entry] : host)
      if (path == leaf || path.ends_with("/" + leaf)) found.push_back(path);
    return found;
  };
  auto kept = holding("k");
  ASSERT_EQ(kept.size(), 1u) << shown(tree_of(host_));
  EXPECT_TRUE(kept[0].starts_with("b.pemrow-conflict-") && holds(tree_of(host_), kept[0], "seen by both")) << kept[0];
  auto made = holding("m");
  ASSERT_EQ(made.size(), 1u) << shown(tree_of(host_));
  EXPECT_TRUE(holds(tree_of(host_), made[0], "the container's")) << made[0];
  EXPECT_EQ(holding("x"), std::vector<std::string>{}) << shown(tree_of(host_));
}

// The container removes a folder (`rm -rf a`) as the host saves a new file into it and then moves
// the folder away (`mv a b`), the move made just as the container's removal is written back: the
// host's file, on its way, lands after the removal and makes the folder again in the copy, where
// it goes again, the host holding it under the new name only.
TEST_F(MirrorCrossingTest, AHostWriteLandingAfterTheContainersRemovalOfItsFolderGoesAgain) {
  write_text(host_ / "a" / "x", "seen by both");
  start([this](const std::string& path) {
    if (path == "a" && !hooked_.exchange(true)) fs::rename(host_ / "a", host_ / "b");
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(copy_ / "a");
  save(host_ / "a" / "g", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's removal was never written back";
  expect_settled({{"b/g", "the host's"}}, {"a"});
}

// The same, the host's move (`mv b a/b`) or removal (`rm -rf b`) of the folder made in the instant
// between the mirror's look at it and its clearing for the container's removal (`rm -rf b`), which
// then finds no folder: the host's file, on its way, still lands after the removal and makes the
// folder again in the copy, so the host's change takes it there too, and nothing is left at the
// old name.
class MirrorHostChangeAsTheContainersRemovalClearsAFolderTest : public MirrorCrossingTest,
                                                               public ::testing::WithParamInterface<bool> {};

TEST_P(MirrorHostChangeAsTheContainersRemovalClearsAFolderTest, TakesTheHostsWriteLandingAfterTheRemovalAlong) {
  bool moved = GetParam();
  fs::create_directories(host_ / "a");
  fs::create_directories(host_ / "b");
  MirrorOptions options = mirror_options();
  options.before_host_removal = [this, moved](const std::string& path) {
    if (path != "b" || hooked_.exchange(true)) return;
    if (moved) fs::rename(host_ / "b", host_ / "a" / "b");
    else fs::remove_all(host_ / "b");
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "b" / "n", "the host's");
  const int put = wire_size(sync::Put{1, "b/n", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  fs::remove_all(copy_ / "b");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's removal was never written back";
  if (moved) expect_settled({{"a/b/n", "the host's"}}, {"b"});
  else expect_settled({}, {"b", "a/b"});
}

INSTANTIATE_TEST_SUITE_P(HostChanges, MirrorHostChangeAsTheContainersRemovalClearsAFolderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Moved" : "Removed"); });

// The container removes a file (`rm b/g.txt`) as the host moves its folder away (`mv b a/b`), the
// move made in the instant between the mirror's look at the host's file and its removal there,
// which then finds no folder; the host's move is sent before the copy says more. The copy no
// longer holds the file, so the host's goes at the name its move gave it, and neither side holds it.
TEST_F(MirrorCrossingTest, AContainersRemovalCrossingAHostMoveOfTheFolderAsItIsWrittenBackTakesItAtTheNewName) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "g.txt", "seen by both too");
  MirrorOptions options = mirror_options();
  options.before_host_removal = [this](const std::string& path) {
    if (path == "b/g.txt" && !hooked_.exchange(true)) fs::rename(host_ / "b", host_ / "a" / "b");
  };
  // The sender looks at the new name once the move is on its way.
  options.before_host_look = [this](const std::string& path) {
    if (path == "a/b" && hooked_) hook_sent_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove(copy_ / "b" / "g.txt");
  ASSERT_TRUE(agent.until_leaving({SYS_write, SYS_writev})) << "the agent never reported the removal";
  ASSERT_TRUE(eventually([&] { return hook_sent_.load(); })) << "the host's move was never sent";
  agent.release();
  expect_settled({{"a/kept.txt", "seen by both"}}, {"a/b/g.txt", "b"});
}

// The host makes a folder (`mkdir a/b`) as the container makes the same folder, then removes it and
// the folder above (`rmdir a/b a`), the last in the instant the agent makes the host's folder: the
// copy refuses it, its folder gone. The host's folder is a creation the removal cannot beat, so it
// goes again, and both sides hold it.
TEST_F(MirrorCrossingTest, AHostFolderTheCopyRefusesAsTheContainerRemovesItsOwnThereGoesAgain) {
  fs::create_directory(host_ / "a");
  // Run on the reader's thread as the container's folder is reported, before it is decided on: the
  // host's folder is then on its way, and the agent, held, meets the rest before it makes it.
  start([this](const std::string& path) {
    if (path != "a/b" || hooked_.exchange(true)) return;
    {
      HeldAgent agent(copy_);
      fs::create_directory(host_ / "a" / "b");
      if (agent.held() && agent.sent(wire_size(sync::Mkdir{1, "a/b", 0755}))) {
        fs::remove(copy_ / "a" / "b");
        if (agent.until_entering({SYS_mkdirat})) hook_sent_ = fs::remove(copy_ / "a");
      }
    }
    hook_done_ = true;
  });
  fs::create_directory(copy_ / "a" / "b");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's folder was never reported";
  ASSERT_TRUE(hook_sent_) << "the agent was never held where it makes the host's folder";
  expect_settled({});
  EXPECT_TRUE(fs::is_directory(host_ / "a" / "b") && fs::is_directory(copy_ / "a" / "b"));
}

// The container moves a file within a folder, then the folder (`mv d/x d/y; mv d e`), both put in
// place on the host before the mirror reads the host's events of the first: the folder's watch
// tells its new name by then. The file's move is still the mirror's own, never a change of the
// host's, so the container's removal of the file just after (`rm e/y`) goes on the host too.
TEST_F(MirrorCrossingTest, AContainersMoveReadUnderItsFoldersNewNameIsNoHostChange) {
  write_text(host_ / "d" / "x", "seen by both, then moved");
  // The sender held where it waits for the host's events, so that it meets the events of both
  // moves and the look at the moved folder at once.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  fs::rename(copy_ / "d" / "x", copy_ / "d" / "y");
  ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "d" / "y"); })) << "the container's move of the file was never put in place";
  fs::rename(copy_ / "d", copy_ / "e");
  ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "e" / "y"); })) << "the container's move of the folder was never put in place";
  (void)mirror_->status();  // taken once the move's write-back lets go of the mirror's lock
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  int waits = gate->waits;
  gate->go = true;
  ASSERT_TRUE(eventually([&] { return gate->waits > waits; })) << "the sender never came back to its wait";
  fs::remove(copy_ / "e" / "y");
  agent.release();
  expect_settled({{"w", "the host's"}}, {"d", "e/y"});
  EXPECT_TRUE(fs::is_directory(host_ / "e") && fs::is_directory(copy_ / "e"));
}

// A build moves its output onto the last one's name twice (`mv out out-2`, then a new `out` the
// same way) and then moves a new output into `out` (`mv tmp out`), all put in place on the host
// before the mirror reads the host's events of the first move. Both moves of `out` to `out-2` are
// the mirror's own: the second is no host move of the new `out`, and the build's next round
// (`rm -rf out-2; mv out out-2`) ends on both sides as the container left it.
TEST_F(MirrorCrossingTest, TheSameMoveOfTheContainersTwiceBeforeItsEventsAreReadIsNoHostMove) {
  write_text(host_ / "out" / "a.txt", "round 0");
  // Shared, as the mirror outlives the body.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  auto on_host = [&](const char* path) { return eventually([&] { return fs::exists(host_ / path); }); };
  fs::rename(copy_ / "out", copy_ / "out-2");
  ASSERT_TRUE(on_host("out-2/a.txt"));
  write_text(copy_ / "out" / "b.txt", "round 1");
  ASSERT_TRUE(on_host("out/b.txt"));
  fs::remove_all(copy_ / "out-2");
  fs::rename(copy_ / "out", copy_ / "out-2");
  ASSERT_TRUE(on_host("out-2/b.txt"));
  write_text(copy_ / "tmp" / "c.txt", "round 2");
  ASSERT_TRUE(on_host("tmp/c.txt"));
  fs::rename(copy_ / "tmp", copy_ / "out");
  ASSERT_TRUE(on_host("out/c.txt"));
  (void)mirror_->status();  // taken once the move's write-back lets go of the mirror's lock
  // The agent held until the build's next round is made, so that the round meets whatever the
  // mirror sent once it read those events.
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  int waits = gate->waits;
  gate->go = true;
  ASSERT_TRUE(eventually([&] { return gate->waits > waits && host_events_read(); })) << "the sender never read the host's events";
  fs::remove_all(copy_ / "out-2");
  fs::rename(copy_ / "out", copy_ / "out-2");
  agent.release();
  expect_settled({{"w", "the host's"}, {"out-2/c.txt", "round 2"}}, {"out", "tmp", "out-2/a.txt", "out-2/b.txt"});
  EXPECT_EQ(mirror_->status().conflicts, 0u);
}

// The host saves a file, moves it away and makes a folder at its name (`mv a f; mkdir a`), all
// before the mirror reads the first of their events: the save's look finds the new folder, which
// the move then seems to take along. Once the host moves the file on (`mv f g`), what it saves
// into the folder still goes to the copy under the folder's own name.
TEST_F(MirrorCrossingTest, AFolderMadeWhereAMovedFileStoodKeepsItsNameForLaterSaves) {
  start({}, [this](const std::string& path) {
    if (path != "x.txt" || hooked_.exchange(true)) return;
    save(host_ / "a", "the host's");
    fs::rename(host_ / "a", host_ / "f");
    fs::create_directory(host_ / "a");
  });
  write_text(copy_ / "x.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hooked_.load() && tree_of(host_) == tree_of(copy_); }));
  fs::rename(host_ / "f", host_ / "g");
  ASSERT_TRUE(eventually([&] { return fs::exists(copy_ / "g"); }));
  save(host_ / "a" / "n.txt", "saved into the folder");
  expect_settled({{"g", "the host's"}, {"a/n.txt", "saved into the folder"}, {"x.txt", "the container's"}}, {"f"});
}

// The container removes a folder (`rm -rf a`) as the host saves a new file into it, then moves it
// (`mv a c`): the save, sent before the move, makes the folder anew in the copy after the removal,
// and the move takes it along. The host's file is a creation the removal cannot beat, so it stays
// on both sides in the moved folder; what the container removed and the host kept as it was goes.
TEST_F(MirrorCrossingTest, AContainersRemovalCrossingAHostSaveThenMoveKeepsTheSave) {
  write_text(host_ / "a" / "x.txt", "seen by both");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(copy_ / "a");
  save(host_ / "a" / "n.txt", "the host's");
  const int put = wire_size(sync::Put{1, "a/n.txt", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) +
                  wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  fs::rename(host_ / "a", host_ / "c");
  ASSERT_TRUE(agent.release_once_sent(put + wire_size(sync::Rename{1, "a", "c"}))) << "the host's move was never sent";
  expect_settled({{"c/n.txt", "the host's"}}, {"a", "c/x.txt"});
}

// The container removes a folder and moves a file it saved to its name (`rm -rf b; save a/f;
// mv a/f b`), each reported on its own, as the host moves the folder and makes a new one at its
// name (`mv b a/moved; mkdir b`), decided before the reports were read. The copy's entry at the
// old name is the container's file, not the folder the host decided to move: the copy's Rename
// carries the file to the destination, and the host must take the container's move as carried
// there too, not record its own folder over the file. The sides end alike with the file.
TEST_F(MirrorCrossingTest, AHostMoveOfAFolderTheContainerReplacedByAMovedFileLeavesTheFileTheContainers) {
  fs::create_directories(host_ / "b");
  write_text(host_ / "a" / "f", "seen by both");
  // The host's reader held at the container's first report until both sides have changed, and the
  // copy has answered the host's requests.
  start([this](const std::string& path) {
    if (path != "z" || hooked_.exchange(true)) return;
    pid_t served = agent_serving(copy_);
    auto reported = [&](int more) {
      int before = unread_output(served);
      return [=] { return unread_output(served) >= before + more; };
    };
    auto removal = reported(wire_size(sync::Remove{0, "b"}));
    fs::remove_all(copy_ / "b");
    bool sent = eventually(removal);
    auto put = reported(wire_size(sync::Put{0, "a/f", sync::PutMode::replace, 0644, 0, 15, sync::Base{12, 0}}));
    save(copy_ / "a" / "f", "the container's");
    sent = sent && eventually(put);
    auto move = reported(wire_size(sync::Rename{0, "a/f", "b"}));
    fs::rename(copy_ / "a" / "f", copy_ / "b");
    sent = sent && eventually(move);
    auto answers = reported(2 * wire_size(sync::Done{1, 0, 0, ""}));
    fs::rename(host_ / "b", host_ / "a" / "moved");
    fs::create_directory(host_ / "b");
    hook_sent_ = sent && eventually(answers);
    hook_done_ = true;
  });
  save(copy_ / "z", "the container's first");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "a change was never reported, or the host's requests never answered";
  expect_settled({{"b", "the container's", "a/moved"}, {"z", "the container's first"}}, {"a/f"});
}

// The host removes a folder, then moves the folder above it (`rm -rf a/b; mv a c`), as the
// container writes a new file into the removed folder: the copy takes the file with the folder
// before it moves what is left, so the file, written back where the move took its folder on the
// host, goes back to the copy there.
TEST_F(MirrorCrossingTest, AHostRemovalThenAMoveOfTheFolderAboveCrossingAContainersFileKeepsIt) {
  write_text(host_ / "a" / "b" / "x.txt", "seen by both");
  write_text(host_ / "a" / "kept.txt", "seen by both too");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  write_text(copy_ / "a" / "b" / "n.txt", "the container's");
  fs::remove_all(host_ / "a" / "b");
  fs::rename(host_ / "a", host_ / "c");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Remove{1, "a/b/x.txt"}) + wire_size(sync::Remove{1, "a/b"}) +
                                      wire_size(sync::Rename{1, "a", "c"})))
      << "the host's removal and move were never sent";
  expect_settled({{"c/b/n.txt", "the container's"}, {"c/kept.txt", "seen by both too"}}, {"a", "c/b/x.txt"});
}

// The host moves a folder onto a name where the container has just made a folder with a file in
// it (`mv b a/b`), then makes a new folder at the old name (`mkdir b`): the copy refuses the move,
// which leaves the old folder there with what it held. The sides end alike, with nothing lost.
TEST_F(MirrorCrossingTest, AHostMoveTheCopyRefusesThenANewFolderAtItsOldNameEndsAlike) {
  write_text(host_ / "b" / "x.txt", "seen by both");
  fs::create_directory(host_ / "a");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  write_text(copy_ / "a" / "b" / "n.txt", "the container's");
  fs::rename(host_ / "b", host_ / "a" / "b");
  fs::create_directory(host_ / "b");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "b", "a/b"}) + wire_size(sync::Mkdir{1, "b", 0755})))
      << "the host's move and new folder were never sent";
  expect_settled({{"a/b/x.txt", "seen by both"}, {"a/b/n.txt", "the container's"}}, {"b/x.txt"});
}

// The host removes a file and moves a folder onto its name, then makes a new folder at the old
// name (`rm f; mv a f; mkdir a`), all before the mirror reads the first of their events: the
// removal's look finds the moved folder at `f` and sends it as new, so the copy refuses the move
// that follows, and the new folder's request lands after that refusal. What the copy still holds
// at the old name goes, and the sides end alike.
TEST_F(MirrorCrossingTest, AHostMoveMetByAnEarlierLookThenANewFolderAtItsOldNameEndsAlike) {
  write_text(host_ / "f", "seen by both, then removed");
  write_text(host_ / "a" / "inner.txt", "seen by both, then moved");
  // Held while the reader has the mirror's lock, so that the sender acts on none of the host's
  // changes before all three are made.
  start({}, [this](const std::string& path) {
    if (path != "x.txt" || hooked_.exchange(true)) return;
    fs::remove(host_ / "f");
    fs::rename(host_ / "a", host_ / "f");
    fs::create_directory(host_ / "a");
  });
  write_text(copy_ / "x.txt", "the container's");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); }));
  expect_settled({{"f/inner.txt", "seen by both, then moved"}, {"x.txt", "the container's"}}, {"a/inner.txt"});
}

// The container moves a file into a folder (`mv f b/b`) in the instant the agent, removing the
// folder for the host (`rm -rf b`), lists what it holds: the agent reports the file found there
// as new, then the move that put it there. One file, reported twice, is kept once on both sides.
TEST_F(MirrorCrossingTest, AContainersMoveIntoAFolderTheHostRemovesReportedTwiceKeepsOneFile) {
  write_text(host_ / "f", "seen by both, then moved");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "b");
  ASSERT_TRUE(agent.sent()) << "the host's removal was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_getdents64})) << "the agent never listed the folder for the host's removal";
  fs::rename(copy_ / "f", copy_ / "b" / "b");
  agent.release();
  expect_settled({{"b/b", "seen by both, then moved"}}, {"f"});
}

// The container saves a new file into a folder the host removes (`rm -rf a/c`) and then moves the
// folder away (`mv a/c b/moved`) in the instant the agent, removing it for the host, takes its first
// entry: the file's report crosses the removal, and comes back to the host at its path, a creation
// the removal cannot beat; the move takes it along in the copy before the removal. It stays on
// both sides at the name the move gave it, beside what the move carried.
TEST_F(MirrorCrossingTest, AContainersMoveOfAFolderTheHostRemovesKeepsTheFileItSavedThereFirst) {
  write_text(host_ / "a" / "c" / "x", "seen by both");
  fs::create_directories(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  write_text(copy_ / "a" / "c" / "g", "the container's");
  fs::remove_all(host_ / "a" / "c");
  ASSERT_TRUE(agent.sent()) << "the host's removal was never sent";
  ASSERT_TRUE(agent.until_entering({SYS_unlinkat, SYS_renameat2})) << "the agent never removed for the host";
  fs::rename(copy_ / "a" / "c", copy_ / "b" / "moved");
  agent.release();
  expect_settled({{"b/moved/g", "the container's"}, {"b/moved/x", "seen by both"}}, {"a/c/x"});
}

// The container moves a file into a folder the host has just made (`mv c a/f`) where the host saves
// a file of its own, in the instant the agent links the host's file there: the agent, finding the
// name taken, lists the folder it made, reports the file found there as new, then the move that put
// it there. The host's file keeps the name, and the container's, reported twice, lies beside it once.
TEST_F(MirrorCrossingTest, AContainersMoveOntoAHostFileReportedTwiceLeavesOneConflictCopy) {
  write_text(host_ / "c", "seen by both, then moved");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "a");
  ASSERT_TRUE(agent.sent(wire_size(sync::Mkdir{1, "a", 0755}))) << "the host's folder was never sent";
  save(host_ / "a" / "f", "the host's");
  ASSERT_TRUE(agent.until_entering({SYS_linkat})) << "the agent never linked the host's file";
  fs::rename(copy_ / "c", copy_ / "a" / "f");
  agent.release();
  expect_settled({{"a/f", "the host's"}, {"a/f", "seen by both, then moved"}}, {"c"});
  EXPECT_EQ(tree_of(host_)["a/f"], "f:the host's");
}

// The container removes a folder and moves a file to its name (`rm -rf a; mv c a`) as the host saves
// a new file into the folder: the agent, finding the folder gone, reports the file at its name as
// new, then the move that put it there. The host's folder keeps the name, and the container's file,
// reported twice, lies beside it once.
TEST_F(MirrorCrossingTest, AContainersMoveOntoAHostFolderReportedTwiceLeavesOneConflictCopy) {
  write_text(host_ / "a" / "x", "seen by both, then removed");
  write_text(host_ / "c", "seen by both, then moved");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(copy_ / "a");
  fs::rename(copy_ / "c", copy_ / "a");
  save(host_ / "a" / "new", "the host's");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's file was never sent";
  expect_settled({{"a/new", "the host's"}, {"a", "seen by both, then moved"}}, {"c", "a/x"});
}

// The container removes a folder and moves a file to its name (`rm -rf a; mv c a`); the host
// saves a new file into its folder as the file's report at the name is decided, which keeps the
// file beside the host's folder, then moves the folder away (`mv a moved`) before the container's
// move is decided, its watch reading both only after that. The name is free on the host by then,
// but the move brings the very file kept beside, which stays there once.
TEST_F(MirrorCrossingTest, AContainersMoveOntoAHostFolderMovedAwayAfterTheFileReportedThereWasKeptBesideLeavesOneConflictCopy) {
  const std::string container_file = "seen by both, then moved";
  write_text(host_ / "a" / "x", "seen by both, then removed");
  write_text(host_ / "c", container_file);
  // The reader held at the file's report at the name, the first of the two; a later report of the
  // container's (`z`) tells that the move is decided.
  auto gate = std::make_shared<ReportGate>();
  auto reports_at_a = std::make_shared<std::atomic<int>>(0);
  auto sender = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_write_back = [this, gate, reports_at_a](const std::string& path) {
    if (path == "z") hook_done_ = true;
    if (path != "a") return;
    if ((*reports_at_a)++ == 1) fs::rename(host_ / "a", host_ / "moved");
    if (!gate->armed.exchange(false)) return;
    gate->held = true;
    (void)eventually([&] { return gate->go.load(); });
  };
  options.before_watch_wait = SenderGate::hook(sender);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  {
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    fs::remove_all(copy_ / "a");
    fs::rename(copy_ / "c", copy_ / "a");
    gate->armed = true;
  }
  ASSERT_TRUE(eventually([&] { return gate->held.load(); })) << "the container's file was never reported at its name";
  ASSERT_TRUE(hold_sender(*sender)) << "the sender never came back to its wait";
  save(host_ / "a" / "new", "the host's");
  gate->go = true;
  bool moved = eventually([&] { return reports_at_a->load() >= 2; });
  if (moved) save(copy_ / "z", "the container's later one");
  bool decided = moved && eventually([&] { return hook_done_.load(); });
  sender->go = true;
  ASSERT_TRUE(moved) << "the container's move was never reported";
  ASSERT_TRUE(decided) << "the container's later file was never reported";
  expect_settled({{"moved/new", "the host's"}, {"a", container_file}, {"w", "the host's"}, {"z", "the container's later one"}},
                 {"c"});
}

// The host makes a folder with a file in it (`save a/c/f`), and may move it (`mv a/c a/d`), as the
// container moves a folder of its own onto that name (`mv b a`); then the host moves its folder
// within the name (`mv a/c a/moved`, `mv a/d a/e`) before its watch tells of the move. The copy
// makes the host's folder and file, and moves them, inside the container's moved folder, which
// lands beside the host's as a conflict copy. The host's later move then reaches what the copy
// made, and the sides end alike, with nothing left at the host's earlier names.
TEST_F(MirrorCrossingTest, AHostsNewFolderMadeInsideAContainersFolderMovedOntoItsNameFollowsTheHostsMove) {
  struct Case {
    const char* what;
    const char* moved_first;  // where the host's move on its way to the copy takes its folder, if it makes one
    const char* moved_from;   // the host's move read after the container's
    const char* moved_to;
  };
  const std::vector<Case> cases = {
      {"the host's new folder", nullptr, "a/c", "a/moved"},
      {"the host's folder moved on its way", "a/d", "a/d", "a/e"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    mirror_.reset();
    fs::remove_all(host_);
    fs::remove_all(copy_);
    fs::remove(dir_ / "records.json");
    fs::create_directories(copy_);
    write_text(host_ / "b" / "x", "seen by both, moved by the container");
    // The sender held where it waits, so that it reads the host's last move only once the
    // container's has been put in place on the host.
    auto gate = std::make_shared<SenderGate>();
    MirrorOptions options = mirror_options();
    options.before_watch_wait = SenderGate::hook(gate);
    ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    save(host_ / "a" / "c" / "f", "the host's");
    int sent = wire_size(sync::Mkdir{1, "a", 0755}) + wire_size(sync::Mkdir{1, "a/c", 0755}) +
               wire_size(sync::Put{1, "a/c/f", sync::PutMode::replace, 0644, 0, 10}) + wire_size(sync::Data{"the host's"});
    ASSERT_TRUE(agent.sent(sent)) << "the host's folder and file were never sent";
    if (row.moved_first) {
      fs::rename(host_ / "a" / "c", host_ / row.moved_first);
      ASSERT_TRUE(agent.sent(sent + wire_size(sync::Rename{1, "a/c", row.moved_first}))) << "the host's first move was never sent";
    }
    fs::rename(copy_ / "b", copy_ / "a");
    ASSERT_TRUE(hold_sender(*gate, "the host's too")) << "the sender never came back to its wait";
    fs::rename(host_ / row.moved_from, host_ / row.moved_to);
    agent.release();
    auto moved_aside = [&] {
      for (const auto& entry : fs::directory_iterator(host_))
        if (conflict_original(entry.path().filename().string()) == "a") return true;
      return false;
    };
    ASSERT_TRUE(eventually([&] { return moved_aside() && fs::exists(copy_ / row.moved_from / "f"); }))
        << "the container's move was never put beside the host's folder, or the host's file never reached the copy";
    gate->go = true;
    expect_settled({{std::string(row.moved_to) + "/f", "the host's"}, {"a/x", "seen by both, moved by the container"},
                    {"w", "the host's too"}},
                   {"a/c", row.moved_from, "b"});
  }
}

// The host moves a folder into one the container removes (`mv b a/moved` against `rm -rf a`): the
// move, on its way to the copy, makes the folder anew there with what it carries, a creation the
// removal cannot beat, so all it carries stays on both sides; what the host left in the folder,
// seen by both, goes.
TEST_F(MirrorCrossingTest, AHostMoveIntoAFolderTheContainerRemovesKeepsWhatItMoved) {
  write_text(host_ / "a" / "kept.txt", "seen by both, removed by the container");
  write_text(host_ / "b" / "x", "seen by both, moved by the host");
  write_text(host_ / "b" / "c" / "y", "seen by both, moved with the folder");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(copy_ / "a");
  fs::rename(host_ / "b", host_ / "a" / "moved");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  expect_settled({{"a/moved/x", "seen by both, moved by the host"}, {"a/moved/c/y", "seen by both, moved with the folder"}},
                 {"a/kept.txt", "b"});
}

// The host makes a folder and moves it up (`mkdir a/b/f; mv a/b/f a/f`) as the container removes
// the folders (`rm -rf a/b`, then `rm -rf a` once the agent, making the host's folder, has reported
// the first): the copy refuses both requests. The host's folder is a creation the removal cannot
// beat, so it reaches the copy, and the folder it left (`a/b`) ends alike on both sides: nothing
// recorded for a refused request stays recorded as held by the copy. The sender is held from its
// rechecks until both removals are decided, as on a loaded machine.
TEST_F(MirrorCrossingTest, AHostFolderMovedUpAcrossTheContainersRemovalOfBothFoldersEndsAlike) {
  fs::create_directories(host_ / "a" / "b");
  std::atomic<bool> both_removed = false;
  start({}, {}, {}, [&](const std::string& path) { both_removed = both_removed || path == "a"; },
        [&](const std::string&) { (void)eventually([&] { return both_removed.load(); }); });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "a" / "b" / "f");
  const int mkdir = wire_size(sync::Mkdir{1, "a/b/f", 0755});
  ASSERT_TRUE(agent.sent(mkdir)) << "the host's folder was never sent";
  fs::rename(host_ / "a" / "b" / "f", host_ / "a" / "f");
  ASSERT_TRUE(agent.sent(mkdir + wire_size(sync::Rename{1, "a/b/f", "a/f"}))) << "the host's move was never sent";
  fs::remove_all(copy_ / "a" / "b");
  // The agent makes `a/b` again for the host's folder, then meets its removal as it makes `a/b/f`,
  // and reads of it all it is told before it answers.
  ASSERT_TRUE(agent.until_entering({SYS_mkdirat}) && agent.until_entering({SYS_mkdirat})) << "the agent never made a/b/f";
  fs::remove_all(copy_ / "a" / "b");
  ASSERT_TRUE(agent.until_leaving({SYS_mkdirat}, -ENOENT) && agent.until_leaving({SYS_read}, -EAGAIN))
      << "the agent never met the removal of a/b";
  fs::remove_all(copy_ / "a");
  agent.release();
  expect_settled({});
  EXPECT_TRUE(fs::is_directory(host_ / "a" / "f") && fs::is_directory(copy_ / "a" / "f"));
}

// The host removes a folder and saves a file at its name (`rm -rf b; save b`) as the container
// removes the folder too and moves a file onto the name (`rm -rf b; mv a/f b`): the copy reports
// the container's file at `b` first, which lands beside the host's, then the move, with the host's
// removal still on its way. The host's file, newer than what the move brings, keeps the name, and
// the container's lies beside it once.
TEST_F(MirrorCrossingTest, AContainersMoveOntoTheNameOfAHostRemovalAndSaveKeepsTheHostsFileThere) {
  write_text(host_ / "b" / "x", "seen by both, in the folder");
  write_text(host_ / "a" / "f", "seen by both, moved by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "b");
  const int removal = wire_size(sync::Remove{1, "b"});
  ASSERT_TRUE(agent.sent(removal)) << "the host's removal was never sent";
  save(host_ / "b", "the host's");
  const int put = wire_size(sync::Put{1, "b", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) + wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(removal + put)) << "the host's file was never sent";
  fs::remove_all(copy_ / "b");
  fs::rename(copy_ / "a" / "f", copy_ / "b");
  agent.release();
  expect_settled({{"b", "the host's"}, {"b", "seen by both, moved by the container"}}, {"a/f"});
}

// The container moves a folder into another (`mv a b/moved`) as the host removes that other and
// saves a file at the moved folder's name (`rm -rf b; save b/moved`): the container's folder lands
// beside the host's file, with the host's removal still on its way. The copy refuses the removal,
// as the container saves a file into `b` while the agent looks there for it, and so keeps the
// container's folder at the name with what it holds: that reaches the host too, and both sides
// end alike.
TEST_F(MirrorCrossingTest, AContainersFolderMovedAcrossARefusedHostRemovalOntoAHostFileReachesTheHost) {
  write_text(host_ / "a" / "x", "seen by both, moved by the container");
  fs::create_directories(host_ / "b");
  MirrorOptions options = mirror_options();
  // The host's side changed while the container's move waits to be written back, so that the
  // host's removal is on its way when the move is decided.
  options.before_write_back = [this](const std::string& path) {
    if (path != "b/moved" || hooked_.exchange(true)) return;
    pid_t served = agent_serving(copy_);
    HeldAgent agent(copy_);
    fs::remove_all(host_ / "b");
    const int removal = wire_size(sync::Remove{1, "b"});
    bool sent = agent.held() && agent.sent(removal);
    save(host_ / "b" / "moved", "the host's");
    const int made = removal + wire_size(sync::Mkdir{1, "b", 0755}) +
                     wire_size(sync::Put{1, "b/moved", sync::PutMode::replace, 0644, 0, 10, std::nullopt}) +
                     wire_size(sync::Data{"the host's"});
    sent = sent && agent.sent(made);
    // The removal's look into `b`: the first listing once the agent has read the requests (it may
    // still be walking the folder it reported moved when it was held).
    bool looking = false;
    while (sent && !looking) {
      sent = agent.until_entering({SYS_getdents64});
      looking = unread_input(served) < made;
    }
    write_text(dir_ / "staged-copy", "saved by the container");
    fs::rename(dir_ / "staged-copy", copy_ / "b" / "new");
    agent.release();
    hook_sent_ = sent;
    hook_done_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  fs::rename(copy_ / "a", copy_ / "b" / "moved");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); }));
  ASSERT_TRUE(hook_sent_) << "the host's requests were never sent, or the agent never looked at the folder";
  expect_settled({{"b/moved/x", "seen by both, moved by the container"}, {"b/moved", "the host's"}, {"b/new", "saved by the container"}},
                 {"a"});
}

// The container moves a folder away (`mv a/c f`) as the host moves a file out of it onto that very
// name and removes the folder above (`mv a/c/g.txt f; rm -rf a`): the copy refuses the host's move,
// whose file the container's move took along, so all the container's move carried, that file
// among it, is asked for at the new name and stays on both sides.
TEST_F(MirrorCrossingTest, AContainersFolderMoveCrossingAHostMoveOutOfItOntoTheSameNameKeepsWhatItMoved) {
  write_text(host_ / "a" / "c" / "g.txt", "seen by both, moved by both");
  write_text(host_ / "a" / "c" / "b", "seen by both, moved by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "c", copy_ / "f");
  fs::rename(host_ / "a" / "c" / "g.txt", host_ / "f");
  fs::remove_all(host_ / "a");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's move was never sent";
  expect_settled({{"f/g.txt", "seen by both, moved by both"}, {"f/b", "seen by both, moved by the container"}}, {"a"});
}

// The container saves a new file in a new folder, makes a folder of its own with a file in it, and
// moves the new folder away (`save a/c/f; mkdir b; save b/x; mv a/c f`) as the host moves the
// folder above onto that name (`mv a b`): the new file's report comes through the host's move and
// is written back at its destination, and the copy then refuses the move, its own folder at the
// name holding an entry. The container's move took the file along in the copy, so it is asked for
// at the new name and stays on both sides there. The mirror reads the file's report only once the
// host's move is on its way.
TEST_F(MirrorCrossingTest, AContainersMoveOutOfAFolderTheCopyRefusesToMoveKeepsTheFileReportedThroughTheMove) {
  write_text(host_ / "a" / "y", "seen by both");
  start([this](const std::string& path) {
    if (path != "a/c/f" || hooked_.exchange(true)) return;
    (void)eventually([&] { return hook_done_.load(); });
  });
  save(copy_ / "a" / "c" / "f", "the container's, moved by the container");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's file was never reported";
  fs::create_directory(copy_ / "b");
  save(copy_ / "b" / "x", "the container's, in its own folder");
  fs::rename(copy_ / "a" / "c", copy_ / "f");
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a", host_ / "b");
  bool sent = agent.sent(wire_size(sync::Rename{1, "a", "b"}));
  hook_done_ = true;
  agent.release();
  ASSERT_TRUE(sent) << "the host's move was never sent";
  expect_settled({{"f/f", "the container's, moved by the container"},
                  {"b/x", "the container's, in its own folder"},
                  {"b/y", "seen by both"}});
}

// The host moves a folder away and another folder onto its name (`mv a f; mv g a`) as the
// container makes a folder at the first move's destination and moves a file into the folder the
// host moves (`mkdir f; mv c a/moved`): the copy refuses both moves, and the file's report came
// through the first, which carried it to `f` on the host. The copy still holds the file at
// `a/moved`, below the name the second move, refused too, was to land at: the file stays on both
// sides at one name, and the sides end alike.
TEST_F(MirrorCrossingTest, AContainersMoveIntoAFolderTheHostMovesAwayAndReplacesAcrossRefusalsEndsAlike) {
  write_text(host_ / "a" / "x", "seen by both, moved by the host");
  write_text(host_ / "c", "seen by both, moved by the container");
  fs::create_directory(host_ / "g");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(copy_ / "f");
  fs::rename(copy_ / "c", copy_ / "a" / "moved");
  fs::rename(host_ / "a", host_ / "f");
  fs::rename(host_ / "g", host_ / "a");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "a", "f"}) + wire_size(sync::Rename{2, "g", "a"})))
      << "the host's moves were never sent";
  expect_settled({{"f/x", "seen by both, moved by the host"}, {"f/moved", "seen by both, moved by the container", "a/moved"}},
                 {"c", "g"});
  auto host = tree_of(host_);
  EXPECT_EQ(host.count("f/moved") + host.count("a/moved"), 1u) << shown(host);
}

// The host moves a folder onto a free name and saves a file at the name of the folder's folder
// (`mv a f; save a/c`) as the container saves a file at the move's destination and one in that
// folder (`save f; save a/c/f`): the copy reports both, then refuses the move, and the host's file,
// as the container's folder holds the name. The host's folder keeps its new name, the container's
// file going beside it, and the host removes that file in the copy to send its folder there anew.
// The second file's report came through the move, and is put on the host at its destination only
// once that removal is on its way, which is to take it from the copy there: the copy still holds
// it in the folder the move left, and it stays on both sides.
TEST_F(MirrorCrossingTest, AContainersFileReportedThroughARefusedHostMoveAcrossTheRemovalAtItsDestinationStaysOnBothSides) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by the host");
  start([this](const std::string& path) {
    // Put in place once the copy holds the host's folder at the move's destination.
    if (path != "a/c/f" || hooked_.exchange(true)) return;
    hook_sent_ = eventually([&] { return fs::is_directory(fs::symlink_status(copy_ / "f" / "c")); });
    hook_done_ = true;
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a", host_ / "f");
  const std::string bytes = "the host's, at the folder's old name";
  save(host_ / "a" / "c", bytes);
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a", "f"}) + wire_size(sync::Mkdir{2, "a", 0755}) +
                         wire_size(sync::Put{3, "a/c"}) + wire_size(sync::Data{bytes})))
      << "the host's move and file were never sent";
  save(copy_ / "f", "the container's, at the move's destination");
  save(copy_ / "a" / "c" / "f", "the container's, in the folder the host moved");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's file in the folder was never reported";
  EXPECT_TRUE(hook_sent_) << "the host's folder never reached the copy";
  expect_settled({{"f/c/x", "seen by both, moved by the host"},
                  {"f/c/f", "the container's, in the folder the host moved", "a/c/f"},
                  {"f", "the container's, at the move's destination"},
                  {"a/c", bytes}});
}

// The host moves a folder onto a free name and then the folder above it on (`mv a/c a/b; mv a b/f`)
// as the container saves a file at the first move's destination and makes the folder anew at its
// source, with a file in it, once it has moved the old one away (`save a/b; mv a/c a/moved; mkdir
// a/c; save a/c/f`): the copy reports all of it, then refuses the first move, as the container's
// file holds the name. The container's file is put on the host after the host's second move and
// before the watch reads it, where the host no longer holds the folder; the second move is sent
// before the container's next reports are read, and the copy applies it. Nothing either side wrote
// is lost, and both sides end alike.
TEST_F(MirrorCrossingTest, AContainersFolderMadeAnewAtTheSourceOfARefusedHostMoveTakenOnByTheHostsNextMoveEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by both");
  fs::create_directory(host_ / "b");
  auto gate = std::make_shared<SenderGate>();
  struct Steps {
    // 1: armed; 2: the host's second move made; 3: sent, the sender held at its look at `b/f/b`;
    // 4: the container's reports read up to its new folder's file
    std::atomic<int> step = 0;
    std::atomic<bool> reached = false;
  };
  auto steps = std::make_shared<Steps>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  options.before_write_back = [steps, gate, host = host_](const std::string& path) {
    if (path == "first" && steps->step == 1) {
      std::error_code unmoved;  // seen below: the sender never looks at `b/f/b`
      fs::rename(host / "a", host / "b" / "f", unmoved);
      steps->step = 2;
    } else if (path == "a/moved" && steps->step == 2) {
      gate->go = true;
      steps->reached = eventually([&] { return steps->step == 3; });
    } else if (path == "a/c/f" && steps->step == 3) {
      steps->step = 4;
    }
  };
  // The sender, walking the folder its second move sent, looks at the host's folder there only once
  // the container's reports up to the new folder's file are read.
  options.before_host_look = [steps](const std::string& path) {
    if (path != "b/f/b" || steps->step != 2) return;
    steps->step = 3;
    (void)eventually([&] { return steps->step == 4; });
  };
  start_with(std::move(options));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "a" / "b");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a/c", "a/b"}))) << "the host's move was never sent";
  ASSERT_TRUE(hold_sender(*gate)) << "the sender was never held";
  save(copy_ / "first", "the container's first");
  save(copy_ / "a" / "b", "the container's, at the move's destination");
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "moved");
  fs::create_directory(copy_ / "a" / "c");
  save(copy_ / "a" / "c" / "f", "the container's, in its new folder");
  steps->step = 1;
  agent.release();
  ASSERT_TRUE(eventually([&] { return steps->step == 4; })) << "the container's changes were never reported";
  ASSERT_TRUE(steps->reached) << "the host's second move was never sent";
  expect_settled({{"b/f/b/x", "seen by both, moved by both", "b/f/moved/x"},
                  {"b/f/b", "the container's, at the move's destination", "a/b"},
                  {"b/f/c/f", "the container's, in its new folder", "b/f/b/f"}});
}

// As above, with the host's second move sent before any of the container's reports is read: they
// all come through it, the container's file at the first move's destination too, which is then
// agreed at `b/f/b` beside the host's folder. Nothing either side wrote is lost, and both sides end
// alike.
TEST_F(MirrorCrossingTest, AContainersFolderMadeAnewAtTheSourceOfARefusedHostMoveSentOnBeforeItsReportsEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by both");
  fs::create_directory(host_ / "b");
  struct Steps {
    // `read`: the container's reports read up to its new folder's file
    std::atomic<bool> armed = false, done = false, reached = false, read = false;
  };
  auto steps = std::make_shared<Steps>();
  MirrorOptions options = mirror_options();
  options.before_write_back = [steps, host = host_, copy = copy_](const std::string& path) {
    if (path == "a/c/f" && steps->done) steps->read = true;
    if (path != "first" || !steps->armed.exchange(false)) return;
    std::error_code unmoved;  // seen below: the copy never holds `b/f`
    fs::rename(host / "a", host / "b" / "f", unmoved);
    steps->reached = eventually([&] { return fs::is_directory(fs::symlink_status(copy / "b" / "f")); });
    steps->done = true;
  };
  // The host's folder at the destination, decided again once the container's file there is put
  // beside it, is looked at only once the container's later reports are read.
  options.before_recheck = [steps](const std::string& path) {
    if (path == "b/f/b" && steps->done) (void)eventually([&] { return steps->read.load(); });
  };
  start_with(std::move(options));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "a" / "b");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a/c", "a/b"}))) << "the host's move was never sent";
  save(copy_ / "first", "the container's first");
  save(copy_ / "a" / "b", "the container's, at the move's destination");
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "moved");
  fs::create_directory(copy_ / "a" / "c");
  save(copy_ / "a" / "c" / "f", "the container's, in its new folder");
  steps->armed = true;
  agent.release();
  ASSERT_TRUE(eventually([&] { return steps->done.load(); })) << "the container's changes were never reported";
  ASSERT_TRUE(steps->reached) << "the host's second move never reached the copy";
  expect_settled({{"b/f/b/x", "seen by both, moved by both", "b/f/moved/x"},
                  {"b/f/b", "the container's, at the move's destination"},
                  {"b/f/c/f", "the container's, in its new folder", "b/f/b/f"}});
}

// The host moves a folder onto a free name (`mv a b/moved`) as the container moves a folder inside
// it, holding a file and an empty folder, onto that very name (`mv a/c b/moved`): the container's
// move is reported through the host's, which the copy then refuses, as the container's folder holds
// the name. The host's folder keeps the name and the container's lies beside it, with all it
// holds, and nothing of it stays at the name in the copy. The host decides the name only once the
// refusal is read.
TEST_F(MirrorCrossingTest, AContainersFolderMovedOntoTheNameOfAHostMoveOfTheFolderAboveItEndsAlike) {
  write_text(host_ / "a" / "y", "seen by both, moved by the host");
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by the container");
  fs::create_directories(host_ / "a" / "c" / "c");
  fs::create_directory(host_ / "b");
  // Shared with the hook, which the mirror calls until it stops, after the body.
  auto armed = std::make_shared<std::atomic<bool>>(false);
  MirrorOptions options = mirror_options();
  // The container's file saved after the refusal was written reaches the host after it is read.
  options.before_host_look = [armed, host = host_](const std::string& path) {
    if (*armed && (path == "b/moved" || path.starts_with("b/moved/")))
      (void)eventually([&] { return fs::exists(host / "after"); });
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a", host_ / "b" / "moved");
  save(host_ / "w", "the host's");
  ASSERT_TRUE(agent.sent(wire_size(sync::Rename{1, "a", "b/moved"}) + wire_size(sync::Put{2, "w"}) +
                         wire_size(sync::Data{"the host's"})))
      << "the host's move and file were never sent";
  *armed = true;
  fs::rename(copy_ / "a" / "c", copy_ / "b" / "moved");
  agent.release();
  // The copy applies the host's file after it answers the move.
  ASSERT_TRUE(eventually([&] { return fs::exists(copy_ / "w"); })) << "the host's file never reached the copy";
  save(copy_ / "after", "the container's, saved after the refusal");
  expect_settled({{"b/moved/y", "seen by both, moved by the host"},
                  {"b/moved/x", "seen by both, moved by the container"},
                  {"after", "the container's, saved after the refusal"}},
                 {"a"});
}

// The host makes a folder with a file in it (`mkdir b; save b/c`) as the container moves a folder
// of its own onto that name (`mkdir c; mv c b`) before the copy applies the host's requests: the
// host's file lands in the container's folder, and the host's folder, holding more than the
// container saw, keeps the name, the container's lying beside it. The host then removes the file
// before it decides the folder again: the copy holds the file all the same, and it goes from there.
TEST_F(MirrorCrossingTest, AHostFileLandingInAFolderTheContainerMovedOntoItsFolderGoesWithTheHostsRemoval) {
  write_text(host_ / "kept.txt", "seen by both");
  start({}, {}, {}, {}, [this](const std::string& path) {
    // Once the container's folder lies beside the host's.
    if (path != "b" || fs::exists(host_ / "c") || hooked_.exchange(true)) return;
    fs::remove(host_ / "b" / "c");
  });
  fs::create_directory(copy_ / "c");
  ASSERT_TRUE(eventually([&] { return fs::is_directory(host_ / "c"); })) << "the container's folder was never written back";
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  const std::string bytes = "the host's, removed by the host";
  fs::create_directory(host_ / "b");
  save(host_ / "b" / "c", bytes);
  const int sent = wire_size(sync::Mkdir{1, "b", 0755}) + wire_size(sync::Put{2, "b/c"}) + wire_size(sync::Data{bytes});
  ASSERT_TRUE(agent.sent(sent)) << "the host's folder and file were never sent";
  fs::rename(copy_ / "c", copy_ / "b");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the host's folder was never decided again";
  expect_settled({{"kept.txt", "seen by both"}}, {"b/c", "c"});
}

// The container moves a folder the host removes, and moves it on again (`mv a/c m; mv m n` across
// `rm -rf a/c`): the host no longer holds what the first move took, so the copy is asked for it at
// `m`, and answers once it has moved it on, that nothing stands there. What the folder held is
// asked for at the name the second move took it to, and stays on both sides there.
TEST_F(MirrorCrossingTest, AContainersFolderMovedOnBeforeTheCopyIsAskedForItStaysOnBothSidesAtItsNewName) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved twice by the container");
  start([this](const std::string& path) {
    if (path != "m" || hooked_.exchange(true)) return;
    // Moved on before the first move is written back, and reported before anything the mirror
    // asks for it.
    pid_t agent = agent_serving(copy_);
    int unread = unread_output(agent);
    fs::rename(copy_ / "m", copy_ / "n");
    hook_sent_ = eventually([&] { return unread_output(agent) >= unread + wire_size(sync::Rename{0, "m", "n"}); });
    hook_done_ = true;
  });
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "a" / "c");
  ASSERT_TRUE(agent.sent()) << "the host's removal was never sent";
  fs::rename(copy_ / "a" / "c", copy_ / "m");
  agent.release();
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's first move was never reported";
  ASSERT_TRUE(hook_sent_) << "the container's second move was never reported";
  expect_settled({{"n/x", "seen by both, moved twice by the container"}}, {"a/c", "m"});
}

// The host makes a folder and moves it (`mkdir b/f; mv b/f b/b`) as the container saves a file at
// the folder's first name and moves another file onto its second (`save b/f; mv f b/b`): the copy
// refuses both requests. The new file's report comes through the host's move and lands beside the
// host's folder at `b/b`; the container's move, which lands beside it there too, clears what was
// recorded there, so the copy is asked again for what it holds where the host's move came from.
// The container's new file stays on both sides at its name.
TEST_F(MirrorCrossingTest, AContainersFileReportedThroughARefusedHostMoveThenMovedOntoItsNameStaysAtItsOwn) {
  write_text(host_ / "f", "seen by both, moved by the container");
  fs::create_directory(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "b" / "f");
  const int mkdir = wire_size(sync::Mkdir{1, "b/f", 0755});
  ASSERT_TRUE(agent.sent(mkdir)) << "the host's folder was never sent";
  fs::rename(host_ / "b" / "f", host_ / "b" / "b");
  ASSERT_TRUE(agent.sent(mkdir + wire_size(sync::Rename{1, "b/f", "b/b"}))) << "the host's move was never sent";
  save(copy_ / "b" / "f", "the container's, at the name the host moved from");
  fs::rename(copy_ / "f", copy_ / "b" / "b");
  agent.release();
  expect_settled({{"b/f", "the container's, at the name the host moved from"}, {"b/b", "seen by both, moved by the container"}},
                 {"f"});
}

// The host makes a folder and moves it (`mkdir f; mv f moved`) as the container moves a folder of
// its own onto the first name (`mv c f`) before the copy takes the host's folder: the copy reports
// the container's move, takes the host's folder as the one at `f`, and applies the host's move,
// which carries the container's folder along to `moved`. What it held stays on both sides, in
// `moved` or beside it as a conflict copy, and both sides end alike.
TEST_F(MirrorCrossingTest, AContainersMoveOntoTheNameOfAHostsNewFolderThatTheHostMovesOnEndsAlike) {
  write_text(host_ / "c" / "x", "seen by both, moved by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::create_directory(host_ / "f");
  const int mkdir = wire_size(sync::Mkdir{1, "f", 0755});
  ASSERT_TRUE(agent.sent(mkdir)) << "the host's folder was never sent";
  fs::rename(host_ / "f", host_ / "moved");
  ASSERT_TRUE(agent.sent(mkdir + wire_size(sync::Rename{1, "f", "moved"}))) << "the host's move was never sent";
  fs::rename(copy_ / "c", copy_ / "f");
  agent.release();
  expect_settled({{"moved/x", "seen by both, moved by the container"}}, {"c", "f"});
}

// The host moves a folder onto a new name (`mv a/c b`) as the container's folder there is being
// written back, and the container then saves a file into the host's folder and moves its own away
// (`save a/c/g.txt; mv b d`): the copy reports both before it takes the host's move, which it
// applies, as the name is free again by then, and which carries the container's new file along to
// `b`. The file, reported while the container's folder still held the name, was written back at
// its old path; it stays on both sides, and both sides end alike.
TEST_F(MirrorCrossingTest, AContainersFileInTheSourceOfAHostMoveItsFolderAtTheDestinationLetThroughEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by the host");
  start([this](const std::string& path) {
    if (!(path == "b" || path.starts_with("b/")) || hooked_.exchange(true)) return;
    HeldAgent agent(copy_);
    fs::rename(host_ / "a" / "c", host_ / "b");
    hook_sent_ = agent.held() && agent.sent(wire_size(sync::Rename{1, "a/c", "b"}));
    save(copy_ / "a" / "c" / "g.txt", "the container's, in the host's folder");
    fs::rename(copy_ / "b", copy_ / "d");
    agent.release();
    hook_done_ = true;
  });
  save(copy_ / "b" / "y", "the container's, in its folder");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the container's folder was never written back";
  ASSERT_TRUE(hook_sent_) << "the host's move was never sent";
  expect_settled({{"b/x", "seen by both, moved by the host"},
                  {"b/g.txt", "the container's, in the host's folder", "a/c/g.txt"},
                  {"d/y", "the container's, in its folder"}});
}

// The host moves a folder onto a free name (`mv g f`) as the container moves another folder onto
// that very name and removes the host's (`mv a/f f; rm -rf g`): the copy reports both before it
// refuses the host's move, the removal at the name the host's folder still had there. What the
// container moved stays on both sides, at the name or beside it as a conflict copy.
TEST_F(MirrorCrossingTest, AContainersMoveOntoTheNameOfAHostMoveThenItsRemovalOfTheSourceKeepsWhatItMoved) {
  write_text(host_ / "g" / "y", "seen by both, moved by the host");
  write_text(host_ / "a" / "f" / "x", "seen by both, moved by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / "a" / "f", copy_ / "f");
  fs::remove_all(copy_ / "g");
  fs::rename(host_ / "g", host_ / "f");
  ASSERT_TRUE(agent.release_once_sent(wire_size(sync::Rename{1, "g", "f"}))) << "the host's move was never sent";
  expect_settled({{"f/x", "seen by both, moved by the container"}}, {"g", "a/f"});
}

// The host removes a folder and moves a file onto its name (`rm -rf a; mv g.txt a`) as the
// container saves that file anew and puts work of its own at the name: a file in the folder
// (`save a/c`), or a folder of its own with a file in it (`mkdir -p a/c/a; save a/c/b`). The copy
// reports all of it before it takes the host's removal, which empties the name, and the host's
// move then lands there. The container's folder, a creation the removal cannot beat, takes the
// name on both sides with what it holds, and the container's version of the moved file lies
// beside it on both.
TEST_F(MirrorCrossingTest, AContainersWorkAtTheNameOfAHostRemovalAndMoveTakesTheNameOnBothSides) {
  struct Case {
    const char* file;    // the container's file below the name
    const char* folder;  // a folder of the container's own there, or none
  };
  for (const Case& c : {Case{"a/c", nullptr}, Case{"a/c/b", "a/c/a"}}) {
    SCOPED_TRACE(c.file);
    mirror_.reset();
    for (const fs::path& side : {host_, copy_}) fs::remove_all(side), fs::create_directories(side);
    fs::remove(dir_ / "records.json");
    fs::create_directory(host_ / "a");
    write_text(host_ / "g.txt", "seen by both, moved by the host");
    start();
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    fs::remove_all(host_ / "a");
    fs::rename(host_ / "g.txt", host_ / "a");
    ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "a"}) + wire_size(sync::Rename{2, "g.txt", "a"})))
        << "the host's removal and move were never sent";
    save(copy_ / "g.txt", "the container's, saved anew");
    if (c.folder) fs::create_directories(copy_ / c.folder);
    save(copy_ / c.file, "the container's, in its folder");
    agent.release();
    expect_settled({{c.file, "the container's, in its folder"}, {"a", "the container's, saved anew"}}, {"g.txt"});
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy_ / c.folder)));
    }
  }
}

// The host moves a folder away, makes a new one at its name and moves that on too (`mv a/c b/a;
// mkdir a/c; mv a/c a/b`) as the container makes a folder in the old one and a folder of its own
// at the first move's destination (`mkdir a/c/c; mkdir b/a`): the copy refuses the first move, as
// the container's folder holds its name, and the second takes the old folder, with the container's
// new one in it, to `a/b`. The container's folder, written back through the first move, stays on
// both sides once, and the sides end alike.
TEST_F(MirrorCrossingTest, AContainersFolderCarriedByARefusedHostMoveThenTakenOnByTheHostsNextMoveEndsAlike) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by the host");
  fs::create_directory(host_ / "b");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "a" / "c", host_ / "b" / "a");
  const int moved = wire_size(sync::Rename{1, "a/c", "b/a"});
  ASSERT_TRUE(agent.sent(moved)) << "the host's first move was never sent";
  fs::create_directory(host_ / "a" / "c");
  const int made = moved + wire_size(sync::Mkdir{2, "a/c", 0755});
  ASSERT_TRUE(agent.sent(made)) << "the host's new folder was never sent";
  fs::rename(host_ / "a" / "c", host_ / "a" / "b");
  ASSERT_TRUE(agent.sent(made + wire_size(sync::Rename{3, "a/c", "a/b"}))) << "the host's second move was never sent";
  fs::create_directory(copy_ / "a" / "c" / "c");
  fs::create_directory(copy_ / "b" / "a");
  agent.release();
  expect_settled({{"b/a/x", "seen by both, moved by the host"}});
  auto host = tree_of(host_);
  EXPECT_EQ(host.count("b/a/c") + host.count("a/b/c"), 1u) << shown(host);
}

// The host moves a folder (`mv b a/moved`) in the instant before the container's new folder in it
// (`mkdir b/c`) is written back, which makes the folder anew at the old name on the host; the
// container then removes its folder whole (`rm -rf b`). The host's move, read after the write-back,
// carries the new folder's record to the destination, where the host holds nothing of it, so its
// removal there is sent; the container's removal, reported through the move, is read after that.
// The copy refuses the move, and only then is the host's folder at the old name decided: nothing
// of what the container removed is agreed there, and what the write-back made goes to the copy as
// the host's. The sides end alike.
TEST_F(MirrorCrossingTest, AContainersFolderWrittenBackBehindAHostMoveThenRemovedWithItsFolderEndsAlike) {
  fs::create_directory(host_ / "a");
  write_text(host_ / "b" / "x", "seen by both, removed by the container");
  // The sender held where it waits: first until the host's move is made, then, once it has sent
  // the move, until the copy's refusal of it is read.
  auto first = std::make_shared<SenderGate>(), second = std::make_shared<SenderGate>();
  enum Stage { made, moved, removed };
  auto stage = std::make_shared<std::atomic<int>>(made);
  MirrorOptions options = mirror_options();
  options.before_watch_wait = [first_hook = SenderGate::hook(first), second_hook = SenderGate::hook(second)] {
    first_hook();
    second_hook();
  };
  options.before_write_back = [this, first, second, stage](const std::string& path) {
    if (path == "b/c" && *stage == made) {
      // A host save read just before the move holds the sender until the write-back is made.
      write_text(host_ / "v", "the host's, saved before its move");
      fs::rename(host_ / "b", host_ / "a" / "moved");
      *stage = moved;
      first->go = true;
      (void)eventually([] { return host_events_read(); });
      second->hold = true;
    } else if (*stage == moved) {
      // The container's removal is read once the host's move and its removal at the destination
      // are on their way.
      (void)eventually([&] { return second->held.load(); });
      *stage = removed;
    }
  };
  options.before_host_look = [this](const std::string& path) {
    if (path != "v" || hooked_.exchange(true)) return;
    (void)eventually([&] { return fs::is_directory(host_ / "b" / "c"); });
    fs::remove_all(copy_ / "b");
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  ASSERT_TRUE(hold_sender(*first)) << "the sender never came back to its wait";
  fs::create_directory(copy_ / "b" / "c");
  ASSERT_TRUE(eventually([&] { return second->held.load(); })) << "the host's move was never sent";
  ASSERT_TRUE(eventually([&] { return mirror_->status().relay_error.value_or("").find("did not take") != std::string::npos; }))
      << "the copy never refused the host's move";
  second->go = true;
  expect_settled({{"w", "the host's"}, {"v", "the host's, saved before its move"}}, {"b/x", "a/moved/x"});
}

// The container moves a folder and then the folder above it (`mv a/c a/moved; mv a b/a`) as the
// host removes the first (`rm -rf a/c`): the host no longer holds what the first move took, and
// asks the copy for it at the new name; the second move is put in place on the host before those
// questions reach the copy, which then finds nothing there. What the container moved, a creation
// the removal cannot beat, is asked for where the second move took it, and stays on both sides.
TEST_F(MirrorCrossingTest, AContainersMoveAboveWhatTheMirrorAskedTheCopyForKeepsIt) {
  write_text(host_ / "a" / "c" / "x", "seen by both, moved by the container");
  fs::create_directory(host_ / "b");
  // The sender held where it waits, so that the mirror's questions go only once both moves are put
  // in place on the host.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  options.before_write_back = [this](const std::string& path) {
    if (path == "a/moved") hooked_ = true;
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  fs::remove_all(host_ / "a" / "c");
  fs::rename(copy_ / "a" / "c", copy_ / "a" / "moved");
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the container's first move was never reported";
  fs::rename(copy_ / "a", copy_ / "b" / "a");
  ASSERT_TRUE(eventually([&] { return fs::exists(host_ / "b" / "a"); })) << "the container's second move was never put in place";
  gate->go = true;
  expect_settled({{"b/a/moved/x", "seen by both, moved by the container"}, {"w", "the host's"}}, {"a"});
}

// The host removes a file (`rm f`), or the folder of a file (`rm -rf d`), as the container saves the
// file anew, and the copy reports the save before it reads the host's removal, which was sent
// before the report was read: the copy applies the removal to the version it has just reported,
// and the host, holding that report, keeps the save it met on its way and sends it back. The
// container's save is a change the removal cannot beat: it stays on both sides.
TEST_F(MirrorCrossingTest, AHostRemovalSentBeforeTheContainersSaveWasReadKeepsTheSave) {
  struct Removal {
    const char* what;
    std::string saved;                          // the container's save
    std::function<void(const fs::path&)> remove;  // the host's removal
    sync::Frame sent;
  };
  const std::vector<Removal> removals = {
      {"the file", "f", [](const fs::path& host) { fs::remove(host / "f"); }, sync::Remove{1, "f"}},
      {"its folder", "d/f", [](const fs::path& host) { fs::remove_all(host / "d"); }, sync::Remove{1, "d"}},
  };
  for (const Removal& removal : removals) {
    SCOPED_TRACE(removal.what);
    mirror_.reset();
    fs::remove_all(host_);
    fs::remove_all(copy_);
    fs::remove(dir_ / "records.json");
    fs::create_directories(copy_);
    write_text(host_ / removal.saved, "seen by both");
    start();
    HeldAgent agent(copy_);
    ASSERT_TRUE(agent.held());
    save(copy_ / removal.saved, "the container's, saved anew");
    removal.remove(host_);
    ASSERT_TRUE(agent.release_once_sent(wire_size(removal.sent))) << "the host's removal was never sent";
    expect_settled({{removal.saved, "the container's, saved anew"}});
  }
}

// The host removes two folders and moves a file onto the name of the first (`rm -rf a; rm -rf b/a;
// mv b/f a`) as the container makes a folder with a file in it at that name and saves the moved
// file anew (`mkdir -p a/c/c; save b/f; save a/c/g.txt`), all reported before the copy takes the
// host's requests. The copy's removal of `a` takes the container's folder first (the host keeps it
// and sends it back), so the move finds the name free and takes the container's new version along:
// that stays on both sides, at the move's destination or beside the container's folder there, as
// does the host's moved file, and nothing stays at `b/f` on the host alone.
TEST_F(MirrorCrossingTest, AContainersSaveOfAFileTheHostMovesOntoTheNameOfItsNewFolderKeepsTheSave) {
  write_text(host_ / "a" / "x", "seen by both, removed by the host");
  write_text(host_ / "b" / "a" / "y", "seen by both, removed by the host");
  write_text(host_ / "b" / "f", "seen by both, moved by the host");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::remove_all(host_ / "a");
  fs::remove_all(host_ / "b" / "a");
  fs::rename(host_ / "b" / "f", host_ / "a");
  ASSERT_TRUE(agent.sent(wire_size(sync::Remove{1, "a"}) + wire_size(sync::Remove{2, "b/a"}) +
                         wire_size(sync::Rename{3, "b/f", "a"})))
      << "the host's removals and move were never sent";
  fs::create_directories(copy_ / "a" / "c" / "c");
  save(copy_ / "b" / "f", "the container's, saved anew");
  save(copy_ / "a" / "c" / "g.txt", "the container's, in its folder");
  agent.release();
  expect_settled({{"b/f", "the container's, saved anew", "a"}, {"a/c/g.txt", "the container's, in its folder"},
                  {"a", "seen by both, moved by the host"}},
                 {"a/x", "b/a"});
}

// The host saves a new file as the container saves its own at that name, within one tick of the
// clock at the same size (`save f` on both sides), and the copy reports its file before it refuses
// the host's; the host then removes its file, having kept the container's beside it. The record the
// write-back left is the container's, though it holds the size and time the refused write sent: it
// stays agreed, so that the host's removal reaches the copy, or the copy's file comes back; the
// container's bytes are never left at the name on the copy alone.
TEST_F(MirrorCrossingTest, AContainersFileSavedInTheSameTickAsTheHostsRefusedWriteFollowsTheHostsRemoval) {
  // The sender held where it waits, so that it decides on the host's name again only once the host
  // has removed its file.
  auto gate = std::make_shared<SenderGate>();
  MirrorOptions options = mirror_options();
  options.before_watch_wait = SenderGate::hook(gate);
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "f", "the host's file");
  write_text(dir_ / "staged", "the container's");
  fs::last_write_time(dir_ / "staged", fs::last_write_time(host_ / "f"));
  fs::rename(dir_ / "staged", copy_ / "f");
  ASSERT_TRUE(agent.sent()) << "the host's file was never sent";
  ASSERT_TRUE(hold_sender(*gate)) << "the sender never came back to its wait";
  agent.release();
  auto kept_beside = [&] {
    SideTree host = tree_of(host_);
    return std::any_of(host.begin(), host.end(), [&](const auto& entry) {
      return entry.first != "f" && holds(host, entry.first, "the container's");
    });
  };
  ASSERT_TRUE(eventually(kept_beside)) << "the container's file was never kept beside the host's";
  fs::remove(host_ / "f");
  gate->go = true;
  expect_settled({{"f", "the container's"}, {"w", "the host's"}});
}

// The host takes a folder away and makes a new one in its place through another name (`mv b
// elsewhere; mkdir -p a/b/a; mv a/b b`) as the container makes a folder in the old one and removes
// the old one's folder (`mkdir b/c; rm -rf b/a`): the copy refuses the removal, as the old folder
// holds the container's new one, makes the host's new folders, and refuses the move onto the name
// the old folder still holds. The host's `b/a`, made anew, is a creation the container's removal of
// the old one cannot beat: it reaches the copy, which holds it only at `a/b/a` once the move is
// refused, and the sides end alike with the container's folder too.
TEST_F(MirrorCrossingTest, AHostsNewFolderCarriedByARefusedMoveOntoTheNameOfTheContainersRemovalReachesTheCopy) {
  fs::create_directories(host_ / "a");
  fs::create_directories(host_ / "b" / "a");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(host_ / "b", dir_ / "b-elsewhere");
  int sent = wire_size(sync::Remove{1, "b"});
  ASSERT_TRUE(agent.sent(sent)) << "the host's removal was never sent";
  fs::create_directory(host_ / "a" / "b");
  sent += wire_size(sync::Mkdir{1, "a/b", 0755});
  ASSERT_TRUE(agent.sent(sent)) << "the host's new folder was never sent";
  fs::create_directory(host_ / "a" / "b" / "a");
  sent += wire_size(sync::Mkdir{1, "a/b/a", 0755});
  ASSERT_TRUE(agent.sent(sent)) << "the host's new folder inside it was never sent";
  fs::rename(host_ / "a" / "b", host_ / "b");
  ASSERT_TRUE(agent.sent(sent + wire_size(sync::Rename{1, "a/b", "b"}))) << "the host's move was never sent";
  // Read before the container's changes, which the agent meets as it takes the removal in hand.
  ASSERT_TRUE(agent.until_read_all()) << "the agent never read the host's requests";
  fs::create_directory(copy_ / "b" / "c");
  fs::remove(copy_ / "b" / "a");
  agent.release();
  expect_settled({}, {"a/b"});
  for (const char* folder : {"b/a", "b/c"}) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(host_ / folder))) << folder;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy_ / folder))) << folder;
  }
}

// The host moves a folder out of the share and back (`mv b elsewhere; mv elsewhere/b b`) as the
// container makes a folder in it (`mkdir b/a`): the mirror looks at the container's folder, written
// back, while the host's folder is away, and sends its removal; by the time the moves are read, the
// folder is back under the watch it kept. What it holds is compared again, and the container's
// folder, which the host holds all the same, stays on both sides.
TEST_F(MirrorCrossingTest, AHostFolderMovedAwayAndBackAsTheContainersFolderInItIsLookedAtKeepsIt) {
  fs::create_directory(host_ / "b");
  MirrorOptions options = mirror_options();
  options.before_host_look = [this](const std::string& path) {
    if (path == "b/a" && !hooked_.exchange(true)) fs::rename(host_ / "b", dir_ / "elsewhere");
  };
  // Back before the sender reads the events of the move away.
  options.before_watch_wait = [this] {
    if (hooked_ && !hook_done_.exchange(true)) fs::rename(dir_ / "elsewhere", host_ / "b");
  };
  ASSERT_NO_FATAL_FAILURE(start_with(std::move(options)));
  fs::create_directory(copy_ / "b" / "a");
  ASSERT_TRUE(eventually([&] { return hook_done_.load(); })) << "the host's folder never moved away and back";
  expect_settled({});
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(host_ / "b" / "a")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy_ / "b" / "a")));
}

// Both sides save a new file at one name (`save a/c/g.txt`) as the host moves its own on (`mv
// a/c/g.txt b/moved`) and the container removes the folder it moves into (`rm -rf b`). The copy
// reports its save and its removal before it reads the host's requests, then refuses the host's
// file, which needs nothing at the name, and the host's move takes the container's file to
// `b/moved`, making the folder anew. Two different files: the host's keeps the name and the
// container's lies beside it, each on both sides; the container's never replaces the host's.
TEST_F(MirrorCrossingTest, AHostsNewFileMovedOnAcrossTheContainersSaveThereAndRemovalOfTheDestinationKeepsBoth) {
  fs::create_directories(host_ / "a" / "c");
  write_text(host_ / "b" / "x", "seen by both, removed by the container");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  save(host_ / "a" / "c" / "g.txt", "the host's");
  const int put = wire_size(sync::Put{1, "a/c/g.txt", sync::PutMode::create, 0644, 0, 10, std::nullopt}) +
                  wire_size(sync::Data{"the host's"});
  ASSERT_TRUE(agent.sent(put)) << "the host's file was never sent";
  fs::rename(host_ / "a" / "c" / "g.txt", host_ / "b" / "moved");
  ASSERT_TRUE(agent.sent(put + wire_size(sync::Rename{1, "a/c/g.txt", "b/moved"}))) << "the host's move was never sent";
  save(copy_ / "a" / "c" / "g.txt", "the container's");
  fs::remove_all(copy_ / "b");
  agent.release();
  expect_settled({{"b/moved", "the host's"}}, {"b/x", "a/c/g.txt"});
  auto beside = [](const SideTree& side) {
    std::vector<std::string> copies;
    for (const auto& [path, entry] : side)
      if (path.starts_with("b/moved.pemrow-conflict-") && holds(side, path, "the container's")) copies.push_back(path);
    return copies;
  };
  EXPECT_EQ(beside(tree_of(host_)).size(), 1u) << shown(tree_of(host_));
  EXPECT_EQ(beside(tree_of(copy_)), beside(tree_of(host_))) << shown(tree_of(copy_));
}

// A conflict copy made earlier holds the container's version, which the container kept under
// another name (`a/a`); now it removes the host's file (`rm -rf a/f`) and moves its version back
// onto that name (`mv a/a a/f`). The sides agree on both changes: the copy is the sides' own file
// by now, left as it is, and no second copy is made.
TEST_F(MirrorCrossingTest, AContainersMoveBackOntoTheNameOfAnEarlierConflictCopyLeavesTheCopyAlone) {
  const std::string copy_name = "a/f.pemrow-conflict-20261226T065625Z";
  write_text(host_ / "a" / "f", "the host's");
  write_text(host_ / "a" / "a", "the container's");
  write_text(host_ / copy_name, "the container's");
  start();
  expect_settled({{"a/f", "the host's"}, {"a/a", "the container's"}, {copy_name, "the container's"}});
  auto before = tree_of(host_);
  fs::remove(copy_ / "a" / "f");
  fs::rename(copy_ / "a" / "a", copy_ / "a" / "f");
  expect_settled({{"a/f", "the container's"}, {copy_name, "the container's"}}, {"a/a"}, before);
  EXPECT_EQ(shown(tree_of(host_)), "a = d\na/f = f:the container's\n" + copy_name + " = f:the container's\n");
}

// The container moves something out of a folder, the folder itself, or something into it, as the
// host removes the folder (`rm -rf b`): the move made it anew at its new name, a creation the
// removal cannot beat, so it stays on both sides with what it holds, once; what the host removed
// and nobody changed goes.
struct MoveAcrossRemoval {
  const char* name;  // what moves
  const char* from;
  const char* to;
  std::vector<Written> kept;
  std::vector<std::string> gone;
};

void PrintTo(const MoveAcrossRemoval& move, std::ostream* out) { *out << move.name; }

class MirrorMoveAcrossRemovalTest : public MirrorCrossingTest, public ::testing::WithParamInterface<MoveAcrossRemoval> {};

TEST_P(MirrorMoveAcrossRemovalTest, AContainersMoveCrossingTheHostsRemovalOfAFolderKeepsWhatItMoved) {
  write_text(host_ / "a" / "kept.txt", "seen by both");
  write_text(host_ / "b" / "f", "seen by both, then moved");
  write_text(host_ / "b" / "g", "seen by both, moved with the folder");
  start();
  HeldAgent agent(copy_);
  ASSERT_TRUE(agent.held());
  fs::rename(copy_ / GetParam().from, copy_ / GetParam().to);
  fs::remove_all(host_ / "b");
  ASSERT_TRUE(agent.release_once_sent()) << "the host's removal was never sent";
  expect_settled(GetParam().kept, GetParam().gone);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MirrorMoveAcrossRemovalTest,
    ::testing::Values(MoveAcrossRemoval{"AFileOutOfIt", "b/f", "a/f",
                                        {{"a/f", "seen by both, then moved"}, {"a/kept.txt", "seen by both"}}, {"b"}},
                      MoveAcrossRemoval{"TheFolder", "b", "a/b",
                                        {{"a/b/f", "seen by both, then moved"},
                                         {"a/b/g", "seen by both, moved with the folder"},
                                         {"a/kept.txt", "seen by both"}},
                                        {"b"}},
                      MoveAcrossRemoval{"AFileIntoIt", "a/kept.txt", "b/kept.txt", {{"b/kept.txt", "seen by both"}},
                                        {"a/kept.txt", "b/f", "b/g"}},
                      MoveAcrossRemoval{"AFolderIntoIt", "a", "b/a", {{"b/a/kept.txt", "seen by both"}}, {"a", "b/f", "b/g"}}),
    [](const ::testing::TestParamInfo<MoveAcrossRemoval>& info) { return std::string(info.param.name); });

// The host changes what a container's change is about to move on the host, in the instant between
// the decision and the move: the move's source removed or moved away, or its destination taken.
// The host's change is a fact like any other: decided again, nothing is lost and nothing counts
// as failed.
struct HostChangeBeforeAMove {
  const char* name;
  std::vector<Written> before;  // on the host, seen by both
  std::function<void(const fs::path& copy)> container;
  const char* moved;  // the host's entry the mirror moves, where the host changes first
  std::function<void(const fs::path& host)> host;
  std::vector<Written> kept;
  std::vector<std::string> gone;
  const char* folder = nullptr;  // a folder both sides hold at the end
};

void PrintTo(const HostChangeBeforeAMove& row, std::ostream* out) { *out << row.name; }

class MirrorHostChangeBeforeAMoveTest : public MirrorCrossingTest,
                                        public ::testing::WithParamInterface<HostChangeBeforeAMove> {};

TEST_P(MirrorHostChangeBeforeAMoveTest, IsDecidedAgainAndLosesNothing) {
  const auto& row = GetParam();
  for (const auto& file : row.before) write_text(host_ / file.path, file.bytes);
  // A host file saved at the name of a container's new folder as it is reported, for the row whose
  // move is the host's file moved aside.
  auto save_in_the_way = [this, &row](const std::string& path) {
    if (row.folder && path == row.folder && !hook_sent_.exchange(true)) save(host_ / path, "the host's, in the way");
  };
  start(save_in_the_way, {}, [this, &row](const std::string& path) {
    if (path == row.moved && !hooked_.exchange(true)) row.host(host_);
  });
  row.container(copy_);
  ASSERT_TRUE(eventually([&] { return hooked_.load(); })) << "the mirror never moved " << row.moved << " on the host";
  expect_settled(row.kept, row.gone);
  if (row.folder) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(host_ / row.folder)));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(copy_ / row.folder)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MirrorHostChangeBeforeAMoveTest,
    ::testing::Values(
        HostChangeBeforeAMove{"TheMovedFileRemoved", {{"a", "seen by both"}},
                              [](const fs::path& copy) { fs::rename(copy / "a", copy / "b"); }, "a",
                              [](const fs::path& host) { fs::remove(host / "a"); }, {{"b", "seen by both"}}, {"a"}},
        HostChangeBeforeAMove{"TheMovedFileMovedAway", {{"a", "seen by both"}},
                              [](const fs::path& copy) { fs::rename(copy / "a", copy / "b"); }, "a",
                              [](const fs::path& host) { fs::rename(host / "a", host / "c"); },
                              {{"b", "seen by both"}, {"c", "seen by both"}}, {"a"}},
        HostChangeBeforeAMove{"TheDestinationSavedByTheHost", {{"a", "seen by both"}},
                              [](const fs::path& copy) { fs::rename(copy / "a", copy / "b"); }, "a",
                              [](const fs::path& host) { write_text(host / "b", "the host's"); },
                              {{"b", "seen by both"}, {"b", "the host's"}}, {"a"}},
        HostChangeBeforeAMove{"TheMovedFolderRemoved", {{"d/x", "seen by both"}},
                              [](const fs::path& copy) { fs::rename(copy / "d", copy / "e"); }, "d",
                              [](const fs::path& host) { fs::remove_all(host / "d"); }, {{"e/x", "seen by both"}}, {"d"}},
        HostChangeBeforeAMove{"TheHostsFileInTheWayOfAFolderRemoved", {{"kept.txt", "seen by both"}},
                              [](const fs::path& copy) { fs::create_directory(copy / "p"); }, "p",
                              [](const fs::path& host) { fs::remove(host / "p"); }, {{"kept.txt", "seen by both"}}, {}, "p"}),
    [](const ::testing::TestParamInfo<HostChangeBeforeAMove>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pemrow::standin
