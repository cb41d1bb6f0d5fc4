// Local edits in the served tree reaching the supervisor as frames.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/main/serve_loop.h"
#include "pemrow-sync/tests/session_fixture.h"

namespace pemrow::sync {
namespace {

using Clock = std::chrono::steady_clock;

class LocalChanges : public SyncSession {
 protected:
  // The next Put with its content, read up to its last byte.
  std::pair<Put, std::string> expect_put() {
    Frame frame = expect_frame();
    auto* put = std::get_if<Put>(&frame);
    if (!put) {
      ADD_FAILURE() << "expected Put, got " << describe(frame);
      return {};
    }
    std::string content;
    while (content.size() < put->size) {
      Frame data = expect_frame();
      if (!std::holds_alternative<Data>(data)) {
        ADD_FAILURE() << "expected Data, got " << describe(data);
        break;
      }
      content += std::get<Data>(data).bytes;
    }
    return {*put, content};
  }
  void scan() { request(Scan{1}); }
};

TEST_F(LocalChanges, AClosedFileIsSentOnceAtTheClose) {
  start();
  scan();
  write(at("new.txt"), "content");
  auto [put, content] = expect_put();
  EXPECT_EQ(put.path, "new.txt");
  EXPECT_EQ(put.id, 0u);
  EXPECT_EQ(put.put_mode, PutMode::create);
  EXPECT_FALSE(put.base);
  EXPECT_EQ(content, "content");
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());

  // An empty file closed at once is sent at the close, without Data.
  write(at("empty"), "");
  auto [empty, nothing] = expect_put();
  EXPECT_EQ(empty.path, "empty");
  EXPECT_EQ(empty.size, 0u);

  // A new time with the same size sends the whole file again, with the agreed base. The system
  // tells of a time set alone as of a write, so it may wait for the quiet time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("new.txt").c_str(), times, 0), 0);
  auto frames = frames_after_timers(PENDING_DUE_AGE);
  ASSERT_EQ(frames.size(), 2u);
  auto* touched = std::get_if<Put>(&frames[0]);
  ASSERT_TRUE(touched) << describe(frames[0]);
  EXPECT_EQ(touched->put_mode, PutMode::replace);
  ASSERT_TRUE(touched->base);
  EXPECT_EQ(touched->base->size, 7u);
  EXPECT_EQ(touched->mtime_ns, 12345'000'000'678);
  EXPECT_EQ(frames[1], Frame(Data{"content"}));
  // Permission bits alone give one Chmod.
  ASSERT_EQ(chmod(at("new.txt").c_str(), 0600), 0);
  EXPECT_EQ(expect_frame(), Frame(Chmod{0, "new.txt", 0600}));
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
}

// A file still being written is held back until its first write event is a second old, then sent
// as it stands; later writes do not put it off, and the close of a file sent whole sends nothing.
TEST_F(LocalChanges, AFileStillBeingWrittenIsSentWholeASecondAfterItsFirstWrite) {
  start();
  scan();
  int fd = open(at("log").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "first ", 6), 6);
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE - 200ms).empty());
  ASSERT_EQ(::write(fd, "second", 6), 6);
  EXPECT_TRUE(frames_after_timers(200ms - 1ns).empty());
  auto frames = frames_after_timers(1ns);
  ASSERT_EQ(frames.size(), 2u);
  auto* put = std::get_if<Put>(&frames[0]);
  ASSERT_TRUE(put) << describe(frames[0]);
  EXPECT_EQ(put->path, "log");
  EXPECT_EQ(put->put_mode, PutMode::create);
  EXPECT_EQ(frames[1], Frame(Data{"first second"}));
  ASSERT_EQ(close(fd), 0);
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
}

// The same on the program's own clock: nothing but its timer sends the file.
TEST_F(LocalChanges, AFileHeldOpenIsSentASecondAfterItsFirstWrite) {
  steady_clock = true;
  start();
  scan();
  auto first_write = Clock::now();
  int fd = open(at("log").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "a", 1), 1);
  // Keep writing until the file is sent: were later writes to put the send off, it would never
  // come while they go on (the frame wait only paces the writes).
  auto give_up = Clock::now() + HUNG;
  std::optional<Frame> frame;
  while (!(frame = next_frame(agent, 100ms)) && Clock::now() < give_up) ASSERT_EQ(::write(fd, "b", 1), 1);
  ASSERT_TRUE(frame) << "the file was never sent while it was being written";
  auto waited = Clock::now() - first_write;
  auto* put = std::get_if<Put>(&*frame);
  ASSERT_TRUE(put) << describe(*frame);
  EXPECT_EQ(put->path, "log");
  EXPECT_GE(waited, 1s);
  close(fd);
}

TEST_F(LocalChanges, RenamesAndMovesInAndOut) {
  std::filesystem::create_directories(at("d"));
  write(at("d/f"), "f");
  write(outside + "/incoming", "in");
  std::filesystem::create_directories(outside + "/newdir/sub");
  write(outside + "/newdir/sub/x", "x");
  start();
  scan();
  // Within the tree: one Rename, nothing else.
  ASSERT_EQ(rename(at("d/f").c_str(), at("g").c_str()), 0);
  EXPECT_EQ(expect_frame(), Frame(Rename{0, "d/f", "g"}));
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
  // Out of the tree: Remove.
  ASSERT_EQ(rename(at("g").c_str(), (outside + "/g").c_str()), 0);
  EXPECT_EQ(expect_frame(), Frame(Remove{0, "g"}));
  // A file in: Put. A folder in: Mkdir and its content.
  ASSERT_EQ(rename((outside + "/incoming").c_str(), at("incoming").c_str()), 0);
  EXPECT_EQ(expect_put().first.path, "incoming");
  ASSERT_EQ(rename((outside + "/newdir").c_str(), at("d/newdir").c_str()), 0);
  auto frames = frames_after_timers(PENDING_DUE_AGE);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Frame(Mkdir{0, "d/newdir", 0755}));
  EXPECT_EQ(frames[1], Frame(Mkdir{0, "d/newdir/sub", 0755}));
  EXPECT_EQ(std::get<Put>(frames[2]).path, "d/newdir/sub/x");
  // Onto an ignored name: the old path is gone.
  ASSERT_EQ(rename(at("incoming").c_str(), at("x.pemrow-sync~").c_str()), 0);
  EXPECT_EQ(expect_frame(), Frame(Remove{0, "incoming"}));
}

TEST_F(LocalChanges, KindChangesIgnoredPathsAndQuietTimes) {
  write(at("f"), "f");
  std::filesystem::create_directories(at("dir"));
  symlink("a", at("l").c_str());
  start();
  scan();
  ASSERT_EQ(unlink(at("f").c_str()), 0);
  ASSERT_EQ(mkfifo(at("f").c_str(), 0644), 0);
  EXPECT_EQ(expect_frame(), Frame(Remove{0, "f"}));
  // A directory's or a link's time alone sends nothing.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("dir").c_str(), times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, at("l").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  std::filesystem::create_directories(at("node_modules/x"));
  write(at("node_modules/x/y.js"), "y");
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
  // A link re-pointed is a Symlink frame.
  ASSERT_EQ(unlink(at("l").c_str()), 0);
  ASSERT_EQ(symlink("b", at("l").c_str()), 0);
  auto frames = frames_after_timers(PENDING_DUE_AGE);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), Frame(Symlink{0, "l", "b"}));
}

// The file system's clock moves in ticks of a few milliseconds: a file rewritten to the same size
// within the tick of its last report keeps its recorded size and time, and the write alone tells
// that it changed. Each rewrite here puts the old time back, as such a rewrite leaves it.
TEST_F(LocalChanges, ARewriteLeavingSizeAndTimeAsTheyWereIsSent) {
  write(at("f"), "one");
  struct stat before;
  ASSERT_EQ(stat(at("f").c_str(), &before), 0);
  struct timespec old_times[2] = {before.st_atim, before.st_mtim};
  auto rewrite = [&](const std::string& path, const std::string& content) {
    write(path, content);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  };
  ASSERT_EQ(mkdir(at("d").c_str(), 0755), 0);
  rewrite(at("d/f"), "one");
  start();
  scan();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string path;
    std::string content;
  };
  std::vector<Case> cases = {
      {"rewritten and closed", [&] { rewrite(at("f"), "two"); }, "f", "two"},
      {"renamed, then rewritten under its new name", [&] {
         ASSERT_EQ(rename(at("f").c_str(), at("g").c_str()), 0);
         rewrite(at("g"), "six");
       }, "g", "six"},
      {"saved through a file written beside it and renamed over it, in one read", [&] {
         ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
         rewrite(at(".g.save"), "ten");
         ASSERT_EQ(rename(at(".g.save").c_str(), at("g").c_str()), 0);
         ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
       }, "g", "ten"},
      {"its folder removed and another holding a file alike moved in at the folder's name, in one read", [&] {
         ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
         ASSERT_EQ(mkdir(at("new").c_str(), 0755), 0);
         rewrite(at("new/f"), "two");
         ASSERT_EQ(unlink(at("d/f").c_str()), 0);
         ASSERT_EQ(rmdir(at("d").c_str()), 0);
         ASSERT_EQ(rename(at("new").c_str(), at("d").c_str()), 0);
         ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
       }, "d/f", "two"},
  };
  // The other side's copy, built from the frames: the save may come as the file's Put, or as the
  // Put of the file beside it and its move.
  std::map<std::string, std::string> copy = {{"f", "one"}, {"d/f", "one"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    std::string* filling = nullptr;
    for (const Frame& f : frames_after_timers(PENDING_DUE_AGE)) {
      if (auto* p = std::get_if<Put>(&f)) {
        (filling = &copy[p->path])->clear();
      } else if (auto* data = std::get_if<Data>(&f); data && filling) {
        *filling += data->bytes;
      } else if (auto* r = std::get_if<Rename>(&f)) {
        copy[r->to] = copy[r->from];
        copy.erase(r->from);
      } else if (auto* removed = std::get_if<Remove>(&f)) {
        copy.erase(removed->path);
      }
    }
    EXPECT_EQ(copy[c.path], c.content);
  }
  // The agent's own answers to the round trips above wrote nothing: nothing more is sent.
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
}

// The supervisor's side refuses a path holding a backslash or bytes that are not UTF-8, and such a
// frame would end the session: names the container may make but the other side cannot take are left
// out of listings and of the changes sent, and everything else goes on being mirrored.
TEST_F(LocalChanges, NamesTheOtherSideCannotTakeAreLeftOutAndTheRestIsMirrored) {
  const std::vector<std::string> odd = {"back\\slash", "not-utf8-\xff", "two\\back\\slashes"};
  for (const std::string& name : odd) write(at(name), "odd");
  std::filesystem::create_directories(at("d"));
  write(at("d/kept"), "kept");
  start();
  std::vector<Frame> entries;
  EXPECT_EQ(request(Scan{1}, &entries), (Done{1, 0, 0, ""}));
  std::set<std::string> listed;
  for (const Frame& f : entries)
    if (auto* entry = std::get_if<Entry>(&f)) listed.insert(entry->path);
    else ADD_FAILURE() << "expected Entry, got " << describe(f);
  EXPECT_EQ(listed, (std::set<std::string>{"d", "d/kept"}));

  for (const std::string& name : odd) write(at("d/" + name), "odd");
  ASSERT_EQ(mkdir(at("d/sub\\dir").c_str(), 0755), 0);
  write(at("d/after"), "after");
  std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
  std::set<std::string> sent;
  for (const Frame& f : frames)
    if (auto* put = std::get_if<Put>(&f)) sent.insert(put->path);
    else if (auto* made = std::get_if<Mkdir>(&f)) sent.insert(made->path);
  EXPECT_EQ(sent, (std::set<std::string>{"d/after"}));
}

TEST_F(LocalChanges, DirectoriesBeyondTheWatchLimitAreRescannedEveryTwoSeconds) {
  for (auto d : {"a", "b", "c", "d"}) std::filesystem::create_directories(at(d));
  start({"PEMROW_SYNC_TEST_WATCH_LIMIT=3"});
  std::vector<Frame> before;
  request(Scan{1}, &before);
  int notices = 0;
  for (auto& f : before)
    if (auto* n = std::get_if<Notice>(&f)) {
      ++notices;
      EXPECT_EQ(n->text, "the session's inotify watch limit is reached; directories without a watch are rescanned every 2 s");
    }
  EXPECT_EQ(notices, 1);
  // The root and two folders have watches; the other two are polled.
  for (auto d : {"a", "b", "c", "d"}) write(at(std::string(d) + "/new"), "");
  auto sent_paths = [](const std::vector<Frame>& frames) {
    std::set<std::string> paths;
    for (const Frame& frame : frames) {
      auto* put = std::get_if<Put>(&frame);
      EXPECT_TRUE(put) << describe(frame);
      if (put) paths.insert(put->path);
    }
    return paths;
  };
  // The polled folders' files come only from the periodic rescan, and not before it is due.
  std::set<std::string> watched = sent_paths(frames_after_timers(RESCAN_INTERVAL - 1ns));
  EXPECT_EQ(watched.size(), 2u);
  std::set<std::string> polled = sent_paths(frames_after_timers(1ns));
  EXPECT_EQ(polled.size(), 2u);
  std::set<std::string> sent = watched;
  sent.insert(polled.begin(), polled.end());
  EXPECT_EQ(sent, (std::set<std::string>{"a/new", "b/new", "c/new", "d/new"}));
  ASSERT_EQ(unlink(at("d/new").c_str()), 0);
  ASSERT_EQ(unlink(at("c/new").c_str()), 0);
  std::set<std::string> removed;
  for (const Frame& frame : frames_after_timers(RESCAN_INTERVAL)) {
    auto* remove = std::get_if<Remove>(&frame);
    EXPECT_TRUE(remove) << describe(frame);
    if (remove) removed.insert(remove->path);
  }
  EXPECT_EQ(removed, (std::set<std::string>{"c/new", "d/new"}));
  // Nothing more, also from a rescan after the removals.
  EXPECT_TRUE(frames_after_timers(RESCAN_INTERVAL).empty());
}

TEST_F(LocalChanges, AfterLostEventsOverflowComesFirstThenEveryDifference) {
  std::filesystem::create_directories(at("many"));
  write(at("old"), "old");
  start();
  scan();
  // A stopped agent reads nothing: more events than the kernel queues make it drop them.
  ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
  for (int i = 0; i < 17000; ++i) {
    int fd = open(at("many/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(unlink(at("old").c_str()), 0);
  ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
  // Events queued before the loss are handled first; then Overflow, then the walk's differences.
  // All of them are queued before the round trip's request, so all are handled before its answer;
  // a creation handled before the loss may wait for its write timer.
  std::set<std::string> puts;
  int overflows = 0;
  bool removed_old_after_overflow = false;
  for (const Frame& frame : frames_after_timers(PENDING_DUE_AGE)) {
    if (auto* put = std::get_if<Put>(&frame)) puts.insert(put->path);
    if (std::holds_alternative<Overflow>(frame)) ++overflows;
    if (auto* remove = std::get_if<Remove>(&frame)) removed_old_after_overflow |= remove->path == "old" && overflows > 0;
  }
  EXPECT_EQ(overflows, 1);
  EXPECT_EQ(puts.size(), 17000u);
  EXPECT_TRUE(removed_old_after_overflow);
}

}  // namespace
}  // namespace pemrow::sync
