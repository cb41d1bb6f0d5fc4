// The agent applying the supervisor's requests to a real tree.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <optional>

#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/tests/frame_mirror.h"
#include "pemrow-sync/tests/session_fixture.h"
#include "pemrow-sync/tests/syscall_hold.h"
#include "tests/test_env/eventually.h"

namespace pemrow::sync {
namespace {

using pemrow::testing::eventually;

class Requests : public SyncSession {
 protected:
  // A Put with the base of the file it replaces, none where the file is new to the supervisor.
  Done put(std::uint64_t id, const std::string& path, const std::string& content, PutMode mode = PutMode::replace,
           std::uint32_t bits = 0644, std::int64_t mtime = 1'500'000'000'123'456'789,
           std::optional<Base> base = std::nullopt) {
    EXPECT_TRUE(send(agent, Put{id, path, mode, bits, mtime, content.size(), base}));
    if (!content.empty()) {
      EXPECT_TRUE(send(agent, Data{content}));
    }
    // Local changes that the agent reports meanwhile are not the answer.
    while (auto frame = next_frame(agent, HUNG))
      if (auto* done = std::get_if<Done>(&*frame)) return *done;
    ADD_FAILURE() << "no Done for the Put of " << path;
    return {};
  }
  // What the agent answered of the file it stored, the base of a Put over it.
  static Base stored(const Done& done) { return Base{done.size, done.mtime_ns}; }
  // The file as it stands, as a Scan records it.
  Base on_disk(const std::string& rel) const {
    struct stat st = lstat_of(at(rel));
    return Base{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
  // The names a watcher (not blocking) has been told of so far.
  static std::set<std::string> names_told(int watcher) {
    std::set<std::string> names;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watcher, events, sizeof events)) > 0;)
      for (char* at_event = events; at_event < events + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at_event);
        if (event->len > 0) names.insert(event->name);
        at_event += sizeof(inotify_event) + event->len;
      }
    return names;
  }
  static struct stat lstat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
  }
};

TEST_F(Requests, PutWritesFilesInEachModeAndReportsWhatWasStored) {
  start();
  Done created = put(1, "a/b/new.txt", "hello", PutMode::create, 0640);
  EXPECT_EQ(created.error, "");
  EXPECT_EQ(read(at("a/b/new.txt")), "hello");
  struct stat st = lstat_of(at("a/b/new.txt"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(lstat_of(at("a/b")).st_mode & 07777, 0755u);
  EXPECT_EQ(created.size, 5u);
  // A new file keeps the time of its write.
  EXPECT_EQ(created.mtime_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);

  // Through a temporary file, the requested time is set, also before 1970.
  Done replaced = put(2, "a/b/new.txt", "bye", PutMode::replace, 0600, -1'500'000'000'000'000'001, stored(created));
  EXPECT_EQ(replaced.error, "");
  EXPECT_EQ(replaced.mtime_ns, -1'500'000'000'000'000'001);
  EXPECT_EQ(read(at("a/b/new.txt")), "bye");

  // In place keeps the inode: a hard link sees the new content.
  ASSERT_EQ(link(at("a/b/new.txt").c_str(), at("hard").c_str()), 0);
  Done in_place = put(3, "a/b/new.txt", "in place", PutMode::in_place, 0644, 0, stored(replaced));
  EXPECT_EQ(in_place.error, "");
  EXPECT_EQ(read(at("hard")), "in place");

  // Size 0 answers at once, without Data.
  Done empty = put(4, "a/b/new.txt", "", PutMode::in_place, 0644, 0, stored(in_place));
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(read(at("a/b/new.txt")), "");
  EXPECT_EQ(empty.size, 0u);

  // Create over a folder the supervisor has not seen leaves the folder: it is the container's.
  std::filesystem::create_directories(at("dir/inner"));
  Done over_dir = put(5, "dir", "file now", PutMode::create);
  EXPECT_EQ(over_dir.error, "busy: the container is writing this file");
  EXPECT_TRUE(std::filesystem::is_directory(at("dir/inner")));
  // No temporary file stays behind.
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    EXPECT_FALSE(e.path().filename().string().ends_with(".pemrow-sync~")) << e.path();
}

TEST_F(Requests, PutCutShortOrFailedLeavesNoFileOfItsOwn) {
  write(at("kept"), "old");
  write(at("inplace"), "0123456789");
  start();
  request(Scan{100});
  // Cut short by another frame: the temporary file goes, Done answers before the Mkdir is applied.
  ASSERT_TRUE(send(agent, Put{1, "kept", PutMode::replace, 0644, 0, 10, on_disk("kept")}));
  ASSERT_TRUE(send(agent, Data{"12345"}));
  ASSERT_TRUE(send(agent, Mkdir{2, "d", 0755}));
  EXPECT_EQ(expect_frame(), Frame(Done{1, 0, 0, "the file's bytes were cut short"}));
  EXPECT_EQ(expect_frame(), Frame(Done{2, 0, 0, ""}));
  EXPECT_EQ(read(at("kept")), "old");
  EXPECT_FALSE(exists(at(".kept.pemrow-sync~")));

  // A new file whose bytes are cut short leaves nothing at the target, so that the agent never
  // reports a half-written file back as a local edit.
  ASSERT_TRUE(send(agent, Put{3, "fresh", PutMode::create, 0644, 0, 10, std::nullopt}));
  ASSERT_TRUE(send(agent, Data{"12345"}));
  ASSERT_TRUE(send(agent, Remove{4, "nothing"}));
  EXPECT_EQ(expect_frame(), Frame(Done{3, 0, 0, "the file's bytes were cut short"}));
  EXPECT_EQ(expect_frame(), Frame(Done{4, 0, 0, ""}));
  EXPECT_FALSE(exists(at("fresh")));
  // Nor later, once the agent has handled its own writes and a write in progress would be due.
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());

  // In place keeps what was written so far (and the agent then reports the file as it stands).
  ASSERT_TRUE(send(agent, Put{5, "inplace", PutMode::in_place, 0644, 0, 10, on_disk("inplace")}));
  ASSERT_TRUE(send(agent, Data{"abc"}));
  std::vector<Frame> before;
  EXPECT_EQ(request(Remove{6, "nothing"}, &before).error, "");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front(), Frame(Done{5, 0, 0, "the file's bytes were cut short"}));
  EXPECT_EQ(read(at("inplace")), "abc");

  // A leftover temporary file fails one Put over an agreed file with the exists error and is
  // cleared for the next.
  write(at(".kept.pemrow-sync~"), "left over");
  EXPECT_EQ(put(7, "kept", "x", PutMode::replace, 0644, 0, on_disk("kept")).error, "File exists (os error 17)");
  EXPECT_FALSE(exists(at(".kept.pemrow-sync~")));
  EXPECT_EQ(put(8, "kept", "x", PutMode::replace, 0644, 0, on_disk("kept")).error, "");
  EXPECT_EQ(read(at("kept")), "x");
  // A new file takes no temporary name: a leftover one does not hold it up.
  write(at(".busy.pemrow-sync~"), "left over");
  EXPECT_EQ(put(9, "busy", "x").error, "");
  EXPECT_EQ(read(at("busy")), "x");
}

// Large Puts take their Data bodies straight from the pipe: every byte must land, in order, across
// frames of uneven sizes, a frame longer than the Put, a cut-short Put and the end of input.
TEST_F(Requests, LargePutsArriveWholeWhateverTheirFrames) {
  std::string content(3 * 1024 * 1024 + 17, '\0');  // four frames at most
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  write(at("in-place"), "old");
  start();
  request(Scan{100});
  struct Case {
    const char* path;
    PutMode mode;
    std::vector<std::size_t> frames;  // Data body sizes; the last frame takes the rest
  };
  constexpr std::size_t MIB = 1024 * 1024;
  for (const Case& c : std::vector<Case>{
           {"created", PutMode::create, {MIB, MIB, MIB}},
           {"replaced", PutMode::replace, {300 * 1024, 1, MIB, MIB}},
           {"in-place", PutMode::in_place, {5, MIB, MIB, MIB - 5}},
           {"small-frames", PutMode::create, {MIB - 1, 2, 3 * 1024, MIB, 700 * 1024}},
       }) {
    std::optional<Base> base;
    if (exists(at(c.path))) base = on_disk(c.path);
    ASSERT_TRUE(send(agent, Put{1, c.path, c.mode, 0644, 0, content.size(), base}));
    std::size_t at_byte = 0;
    for (std::size_t size : c.frames) {
      ASSERT_TRUE(send(agent, Data{content.substr(at_byte, size)}));
      at_byte += size;
    }
    ASSERT_TRUE(send(agent, Data{content.substr(at_byte)}));
    std::optional<Done> done;
    while (!done)
      if (auto frame = next_frame(agent, HUNG); frame && std::holds_alternative<Done>(*frame)) done = std::get<Done>(*frame);
      else ASSERT_TRUE(frame) << c.path;
    EXPECT_EQ(done->error, "") << c.path;
    EXPECT_EQ(done->size, content.size()) << c.path;
    EXPECT_TRUE(read(at(c.path)) == content) << c.path;
  }
  // A Data frame longer than what the Put still needs: its extra bytes are not written.
  ASSERT_TRUE(send(agent, Put{2, "longer", PutMode::create, 0644, 0, 512 * 1024, std::nullopt}));
  ASSERT_TRUE(send(agent, Data{content.substr(0, 1024 * 1024)}));
  EXPECT_EQ(request(Mkdir{3, "after-longer", 0755}).error, "");
  EXPECT_TRUE(read(at("longer")) == content.substr(0, 512 * 1024));
  // Cut short after a large body: no file of its own stays behind.
  ASSERT_TRUE(send(agent, Put{4, "cut", PutMode::create, 0644, 0, content.size(), std::nullopt}));
  ASSERT_TRUE(send(agent, Data{content.substr(0, 1024 * 1024)}));
  ASSERT_TRUE(send(agent, Mkdir{5, "after-cut", 0755}));
  EXPECT_EQ(expect_frame(), Frame(Done{4, 0, 0, "the file's bytes were cut short"}));
  EXPECT_EQ(expect_frame(), Frame(Done{5, 0, 0, ""}));
  EXPECT_FALSE(exists(at("cut")));
  // The input ends in the middle of a large body: no temporary file stays behind.
  ASSERT_TRUE(send(agent, Put{6, "replaced", PutMode::replace, 0644, 0, content.size(), on_disk("replaced")}));
  ASSERT_TRUE(send(agent, Data{content.substr(0, 1024 * 1024)}));
  std::vector<std::uint8_t> partial;
  encode_frame(partial, Data{content.substr(0, 1024 * 1024)});
  partial.resize(partial.size() / 2);
  ASSERT_TRUE(send_raw(agent, partial));
  close_input(agent);
  EXPECT_EQ(wait_exit(agent, HUNG), 0);
  EXPECT_TRUE(read(at("replaced")) == content);
  EXPECT_FALSE(exists(at(".replaced.pemrow-sync~")));
}

// A file new to both sides takes no temporary name, whatever the Put's mode: written without a
// name and linked at the target, it costs no name made and moved, nor their notifications. Only a
// Create keeps the time of its write; the others take the time they name.
TEST_F(Requests, ANewFileIsWrittenWithoutANameWhateverThePutsMode) {
  start();
  UniqueFd watcher(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(watcher);
  ASSERT_GE(inotify_add_watch(watcher.get(), root.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  const std::int64_t named = 1'500'000'000'123'456'789;
  struct Case {
    const char* name;
    PutMode mode;
    bool takes_named_time;
  };
  for (const Case& c : {Case{"created", PutMode::create, false}, Case{"replaced", PutMode::replace, true},
                        Case{"in-place", PutMode::in_place, true}}) {
    SCOPED_TRACE(c.name);
    Done done = put(1, c.name, "new", c.mode, 0644, named);
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(read(at(c.name)), "new");
    EXPECT_EQ(done.mtime_ns == named, c.takes_named_time) << done.mtime_ns;
  }
  EXPECT_EQ(names_told(watcher.get()), (std::set<std::string>{"created", "replaced", "in-place"}));
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
}

TEST_F(Requests, LongNamesStillGetATemporaryFile) {
  std::string name(250, 'n');
  std::string long_name(199, 'x');
  for (int i = 0; i < 26; ++i) long_name += "é";  // a two-byte character where the name is cut
  for (const std::string& n : {name, long_name}) write(at(n), "old");
  start();
  request(Scan{100});
  for (const std::string& n : {name, long_name}) {
    Done done = put(1, n, "new content", PutMode::replace, 0644, 0, on_disk(n));
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(read(at(n)), "new content");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 2);
}

TEST_F(Requests, DirectoriesLinksRemovalsAndRenames) {
  start();
  EXPECT_EQ(request(Mkdir{1, "m/n", 0700}).error, "");
  EXPECT_EQ(lstat_of(at("m/n")).st_mode & 07777, 0700u);
  // An existing directory keeps its mode.
  EXPECT_EQ(request(Mkdir{2, "m/n", 0777}).error, "");
  EXPECT_EQ(lstat_of(at("m/n")).st_mode & 07777, 0700u);

  std::filesystem::create_directories(at("ld/x"));
  request(Scan{100});
  Done link = request(Symlink{3, "ld", "../elsewhere"});
  EXPECT_EQ(link.error, "");
  EXPECT_EQ(std::filesystem::read_symlink(at("ld")).string(), "../elsewhere");
  EXPECT_EQ(link.size, 0u);
  EXPECT_NE(link.mtime_ns, 0);

  EXPECT_EQ(request(Remove{4, "missing/path"}).error, "");
  EXPECT_EQ(request(Remove{5, "m"}).error, "");
  EXPECT_FALSE(exists(at("m")));

  // Case-only rename; a file over a folder and a folder over a folder that holds entries are
  // refused, as the host's own rename refuses them: the folder's entries would be lost.
  write(at("Readme"), "r");
  std::filesystem::create_directories(at("target/sub"));
  std::filesystem::create_directories(at("src/a"));
  std::filesystem::create_directories(at("dst/b"));
  request(Scan{101});
  EXPECT_EQ(request(Rename{6, "Readme", "README"}).error, "");
  EXPECT_TRUE(exists(at("README")));
  EXPECT_EQ(request(Rename{7, "README", "target"}).error, "busy: the container is writing this file");
  EXPECT_EQ(read(at("README")), "r");
  EXPECT_TRUE(exists(at("target/sub")));
  EXPECT_EQ(request(Rename{8, "src", "dst"}).error, "busy: the container is writing this file");
  EXPECT_TRUE(exists(at("src/a")));
  EXPECT_TRUE(exists(at("dst/b")));
}

TEST_F(Requests, RenameOfAnUnreadableSourceKeepsTheDestination) {
  start();
  std::filesystem::create_directories(at("precious/data"));
  write(at("precious/data/f"), "keep");
  Done done = request(Rename{1, "no-such-source", "precious"});
  EXPECT_EQ(done.error, "No such file or directory (os error 2)");
  EXPECT_EQ(read(at("precious/data/f")), "keep");
  // Nor are the destination's folders made for a rename that cannot happen: the supervisor, told
  // it failed, would never learn of them.
  EXPECT_EQ(request(Rename{2, "no-such-source", "new/folders/x"}).error, "No such file or directory (os error 2)");
  EXPECT_FALSE(exists(at("new")));
}

TEST_F(Requests, ScanListsTheTreeAndFetchAnswersWithTheEntryItself) {
  write(at("f.txt"), "12345");
  std::filesystem::create_directories(at("d/e"));
  std::filesystem::create_directories(at("node_modules/pkg"));
  symlink("f.txt", at("d/l").c_str());
  mkfifo(at("pipe").c_str(), 0600);
  start();
  std::vector<Frame> entries;
  EXPECT_EQ(request(Scan{1}, &entries), (Done{1, 0, 0, ""}));
  std::map<std::string, Entry> by_path;
  for (auto& f : entries) {
    auto& e = std::get<Entry>(f);
    by_path[e.path] = e;
  }
  ASSERT_EQ(by_path.size(), 5u);  // f.txt, d, d/e, d/l, pipe; node_modules is ignored
  EXPECT_EQ(by_path["f.txt"].size, 5u);
  EXPECT_EQ(by_path["d"].kind, EntryKind::directory);
  EXPECT_EQ(by_path["d/l"].target, "f.txt");
  EXPECT_EQ(by_path["pipe"].kind, EntryKind::other);

  EXPECT_TRUE(send(agent, Fetch{2, "f.txt"}));
  Frame put = expect_frame();
  ASSERT_TRUE(std::holds_alternative<Put>(put));
  EXPECT_EQ(std::get<Put>(put).id, 2u);
  EXPECT_EQ(std::get<Put>(put).put_mode, PutMode::replace);  // the Scan recorded a base
  EXPECT_EQ(expect_frame(), Frame(Data{"12345"}));
  EXPECT_TRUE(send(agent, Fetch{3, "d"}));
  EXPECT_EQ(expect_frame(), Frame(Mkdir{3, "d", 0755}));
  EXPECT_TRUE(send(agent, Fetch{4, "d/l"}));
  EXPECT_EQ(expect_frame(), Frame(Symlink{4, "d/l", "f.txt"}));
  EXPECT_TRUE(send(agent, Fetch{5, "gone"}));
  EXPECT_EQ(expect_frame(), Frame(Remove{5, "gone"}));
  EXPECT_TRUE(send(agent, Fetch{6, "pipe"}));
  EXPECT_EQ(expect_frame(), Frame(Remove{6, "pipe"}));
  EXPECT_TRUE(frames_before_round_trip().empty());
}

TEST_F(Requests, AListOnALiveRunReportsFirstAndKeepsWhatWasAgreed) {
  std::filesystem::create_directories(at("d/sub"));
  write(at("d/sub/f"), "old");
  start();
  request(Scan{1});
  // The container's edit, which the supervisor has not heard of when it asks for the listing.
  write(at("d/sub/f"), "edited");
  std::vector<Frame> frames;
  EXPECT_EQ(request(List{2}, &frames), (Done{2, 0, 0, ""}));
  auto report = std::ranges::find_if(frames, [](const Frame& f) {
    auto* put = std::get_if<Put>(&f);
    return put && put->id == 0 && put->path == "d/sub/f";
  });
  auto first_entry = std::ranges::find_if(frames, [](const Frame& f) { return std::holds_alternative<Entry>(f); });
  ASSERT_NE(report, frames.end()) << "the edit was not reported before the listing's answer";
  EXPECT_LT(report - frames.begin(), first_entry - frames.begin()) << "the edit was reported after the listing began";
  std::map<std::string, Entry> by_path;
  for (auto& f : frames)
    if (auto* entry = std::get_if<Entry>(&f)) by_path[entry->path] = *entry;
  EXPECT_EQ(by_path.size(), 3u);
  EXPECT_EQ(by_path["d/sub/f"].size, 6u);
  // The edit is still the container's, unacknowledged: a removal decided without it stays busy.
  // Listed as agreed, as a Scan lists, the removal would take the edit with it.
  EXPECT_EQ(request(Remove{3, "d"}).error, "busy: the container is writing this file");
  EXPECT_EQ(read(at("d/sub/f")), "edited");
}

TEST_F(Requests, IgnoreDropsNewlyIgnoredPathsWithoutSendingAnything) {
  std::filesystem::create_directories(at("build/out"));
  write(at("build/out/x.o"), "o");
  start();
  request(Scan{1});
  EXPECT_EQ(request(Ignore{2, "build/\n"}).error, "");
  // Now ignored: a change below it is not reported, and a Fetch still answers from disk.
  write(at("build/out/x.o"), "changed");
  write(at("seen"), "s");
  auto frames = frames_after_timers(PENDING_DUE_AGE);
  EXPECT_TRUE(std::ranges::any_of(frames, [](const Frame& f) {
    auto* put = std::get_if<Put>(&f);
    return put && put->path == "seen";
  })) << "the change beside the ignored folder was not reported";
  for (auto& f : frames) EXPECT_EQ(describe(f).find("build"), std::string::npos) << describe(f);
}

TEST_F(Requests, OwnerChangesEveryEntryButNeverFollowsALink) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  std::filesystem::create_directories(at("d/e"));
  write(at("d/e/f"), "f");
  symlink(outside.c_str(), at("d/out").c_str());
  start();
  EXPECT_EQ(request(Owner{1, 4321, 4322}).error, "");
  for (auto p : {"", "d", "d/e", "d/e/f", "d/out"}) {
    struct stat st = lstat_of(root + "/" + p);
    EXPECT_EQ(st.st_uid, 4321u) << p;
    EXPECT_EQ(st.st_gid, 4322u) << p;
  }
  EXPECT_EQ(lstat_of(outside).st_uid, getuid());
  EXPECT_EQ(lstat_of(outside + "/secret").st_uid, getuid());
  // New entries take the session owner.
  EXPECT_EQ(put(2, "new/file", "x").error, "");
  EXPECT_EQ(lstat_of(at("new")).st_uid, 4321u);
  EXPECT_EQ(lstat_of(at("new/file")).st_uid, 4321u);
  EXPECT_EQ(request(Symlink{3, "ln", "x"}).error, "");
  EXPECT_EQ(lstat_of(at("ln")).st_gid, 4322u);
}

// A container's watcher that waits for files written to the end or moved in sees every file a Put
// finishes, new or replaced, however the agent writes it (other names it is told of, the agent's
// temporary ones, are no file of the tree's).
TEST_F(Requests, AContainersWatcherOfFinishedFilesSeesEveryPut) {
  write(at("old"), "old");
  start();
  request(Scan{1});
  UniqueFd watcher(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(watcher);
  ASSERT_GE(inotify_add_watch(watcher.get(), root.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  EXPECT_EQ(put(2, "new", "x", PutMode::create).error, "");
  EXPECT_EQ(put(3, "also-new", "y", PutMode::replace).error, "");
  EXPECT_EQ(put(4, "old", "z", PutMode::replace, 0644, 0, on_disk("old")).error, "");
  // The agent is done with each file before it answers, so what the watcher is told is queued.
  std::set<std::string> seen = names_told(watcher.get());
  for (const char* name : {"new", "also-new", "old"}) EXPECT_TRUE(seen.contains(name)) << name;
  EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
}

// A file the agent gives to the session's owner keeps the bits it was sent with: the change of
// owner clears the set-user and set-group bits, which must be set again after it.
TEST_F(Requests, APutsFileUnderTheSessionOwnerKeepsItsSetUserAndSetGroupBits) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  write(at("old"), "old");
  start();
  request(Scan{1});
  EXPECT_EQ(request(Owner{2, 4321, 4322}).error, "");
  struct Case {
    const char* path;
    PutMode mode;
    std::uint32_t bits;
  };
  std::uint64_t id = 3;
  for (const Case& c : std::vector<Case>{{"new-u", PutMode::create, 04755},
                                         {"new-g", PutMode::create, 02755},
                                         {"new-ug", PutMode::create, 06755},
                                         {"old", PutMode::replace, 04755}}) {
    SCOPED_TRACE(c.path);
    std::optional<Base> base;
    if (c.mode != PutMode::create) base = on_disk(c.path);
    EXPECT_EQ(put(id++, c.path, "#!/bin/sh\n", c.mode, c.bits, 1'500'000'000'000'000'000, base).error, "");
    struct stat st = lstat_of(at(c.path));
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, c.bits);
  }
}

// A link anywhere in a request's path is never a way out of the tree.
TEST_F(Requests, LinksInsideThePathNeverLeadOutOfTheTree) {
  symlink(outside.c_str(), at("esc").c_str());
  std::filesystem::create_directories(at("real"));
  symlink("../esc", at("real/up").c_str());
  start();
  auto before = outside_listing();

  EXPECT_EQ(request(Remove{1, "esc/secret"}).error, "");
  EXPECT_EQ(request(Remove{2, "real/up/secret"}).error, "");
  EXPECT_EQ(request(Rename{3, "esc/secret", "stolen"}).error, "No such file or directory (os error 2)");
  EXPECT_FALSE(exists(at("stolen")));
  EXPECT_TRUE(send(agent, Fetch{4, "esc/secret"}));
  EXPECT_EQ(expect_frame(), Frame(Remove{4, "esc/secret"}));
  std::vector<Frame> entries;
  request(Scan{5}, &entries);
  for (auto& f : entries) EXPECT_EQ(std::get<Entry>(f).path.find("secret"), std::string::npos);
  EXPECT_EQ(outside_listing(), before);
  EXPECT_EQ(read(outside + "/secret"), "keep me");

  // Writing below a link replaces the link by a real directory.
  EXPECT_EQ(put(6, "esc/secret", "mine").error, "");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(at("esc"))));
  EXPECT_EQ(read(at("esc/secret")), "mine");
  EXPECT_EQ(request(Mkdir{7, "real/up/d", 0755}).error, "");
  EXPECT_EQ(request(Symlink{8, "real/up/l", "/etc/passwd"}).error, "");
  EXPECT_EQ(outside_listing(), before);
  EXPECT_EQ(read(outside + "/secret"), "keep me");
}

// Requests in one folder share one handle of it; a folder moved away and replaced by a link between
// two requests must be looked up afresh, never reached through the handle that followed it.
TEST_F(Requests, AFolderMovedAndReplacedByALinkIsNotReachedThroughItsEarlierHandle) {
  std::filesystem::create_directories(at("d"));
  write(at("d/a"), "first");
  write(at("d/b"), "second");
  start();
  request(Scan{1});
  EXPECT_TRUE(send(agent, Fetch{2, "d/a"}));
  Frame put_a = expect_frame();
  ASSERT_TRUE(std::holds_alternative<Put>(put_a)) << describe(put_a);
  EXPECT_EQ(expect_frame(), Frame(Data{"first"}));

  std::filesystem::rename(at("d"), at("moved"));
  ASSERT_EQ(symlink(outside.c_str(), at("d").c_str()), 0);
  auto before = outside_listing();
  EXPECT_TRUE(send(agent, Fetch{3, "d/b"}));
  std::optional<Frame> answer;
  while (auto frame = next_frame(agent, HUNG)) {
    bool for_fetch = std::visit([](const auto& f) {
      if constexpr (requires { f.id; }) return f.id == 3u;
      return false;
    }, *frame);
    if (for_fetch) {
      answer = *frame;
      break;
    }
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Frame(Remove{3, "d/b"}));

  Done done = put(4, "d/c", "new", PutMode::create);
  EXPECT_EQ(done.error, "");
  EXPECT_FALSE(exists(at("moved/c")));
  EXPECT_EQ(read(at("d/c")), "new");
  EXPECT_EQ(read(at("moved/b")), "second");
  EXPECT_EQ(outside_listing(), before);
}

TEST_F(Requests, BusyPathDropsTheBytesAndAnswersBusy) {
  start();
  request(Scan{1});
  // A local writer that keeps the file open makes it pending.
  int fd = open(at("hot").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  Done done = put(2, "hot", "supervisor's");
  EXPECT_EQ(done.error, "busy: the container is writing this file");
  close(fd);
  EXPECT_EQ(read(at("hot")), "abc");
}

// A container's change to the target while the supervisor's copy of it is still arriving is neither
// overwritten nor lost: the Put answers busy, and the container's version is reported.
TEST_F(Requests, AContainerChangeDuringAPutWinsAndIsReported) {
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> change;
    std::vector<std::string> reported;  // paths the agent reports before its answer, in order
  };
  std::vector<Case> cases = {
      {"the file written", [](const std::string& r) { write(r + "/t", "container's"); }, {"t"}},
      {"the file replaced by a folder",
       [](const std::string& r) {
         ASSERT_EQ(unlink((r + "/t").c_str()), 0);
         ASSERT_EQ(mkdir((r + "/t").c_str(), 0755), 0);
         write(r + "/t/x", "inside");
       },
       {"t", "t/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent = AgentProcess{};
    std::filesystem::remove_all(at("t"));
    write(at("t"), "old");
    start();
    request(Scan{1});
    std::string bytes = "supervisor's";
    ASSERT_TRUE(send(agent, Put{2, "t", PutMode::replace, 0644, 1'000'000'000, bytes.size(), on_disk("t")}));
    ASSERT_TRUE(send(agent, Data{bytes.substr(0, 4)}));
    // The change comes once the agent has begun writing the temporary file.
    ASSERT_TRUE(eventually([&] { return exists(at(".t.pemrow-sync~")); })) << "the Put never began";
    c.change(root);
    ASSERT_TRUE(send(agent, Data{bytes.substr(4)}));
    std::vector<std::string> reported;
    std::optional<Done> done;
    while (!done) {
      auto frame = next_frame(agent, HUNG);
      ASSERT_TRUE(frame) << "no Done for the Put";
      if (auto* d = std::get_if<Done>(&*frame)) done = *d;
      else if (auto* p = std::get_if<Put>(&*frame)) reported.push_back(p->path);
      else if (auto* m = std::get_if<Mkdir>(&*frame)) reported.push_back(m->path);
    }
    EXPECT_EQ(done->error, "busy: the container is writing this file");
    // A file may be reported again when the agent first lists it while it is still being written.
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    EXPECT_EQ(reported, c.reported);
    if (c.reported.size() == 1) EXPECT_EQ(read(at("t")), "container's");
    else EXPECT_EQ(read(at("t/x")), "inside");
    EXPECT_TRUE(frames_before_round_trip().empty());
    EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
  }
}

// A container's write that lands after the agent's last look at a Put's target, just before the
// temporary file is moved into its place, is not lost unseen. Over a file, the supervisor's version
// goes in and the container's is reported before the answer, for the supervisor to keep as a
// conflict; where nothing stood, the container's file stays and the Put answers busy. The agent is
// held on its way into the move.
TEST_F(Requests, AContainerWriteJustBeforeAPutsFileMovesIntoPlaceIsNotLost) {
  struct Case {
    const char* what;
    const char* before;  // the target's content when the Put comes, or none
    std::function<void(const std::string& target)> change;
    const char* container_version;  // reported
    const char* answer;
    const char* stays;
    // A change just after the move, to the supervisor's file, reported too.
    std::function<void(const std::string& target)> then = {};
  };
  constexpr char BUSY[] = "busy: the container is writing this file";
  std::vector<Case> cases = {
      {"appended to", "old", [](const std::string& t) { std::ofstream(t, std::ios::app) << " and more"; },
       "old and more", "", "supervisor's"},
      {"appended to, then the supervisor's file replaced just after the move", "old",
       [](const std::string& t) { std::ofstream(t, std::ios::app) << " and more"; }, "container's new", "",
       "container's new",
       [](const std::string& t) {
         ASSERT_EQ(unlink(t.c_str()), 0);
         write(t, "container's new");
       }},
      {"made where nothing stood", nullptr, [](const std::string& t) { write(t, "container's"); }, "container's", BUSY,
       "container's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent = AgentProcess{};
    std::filesystem::remove_all(at("t"));
    if (c.before) write(at("t"), c.before);
    start();
    request(Scan{1});
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    std::string bytes = "supervisor's";
    std::optional<Base> base;
    if (c.before) base = on_disk("t");
    ASSERT_TRUE(send(agent, Put{2, "t", base ? PutMode::replace : PutMode::create, 0644, 1'000'000'000, bytes.size(), base}));
    ASSERT_TRUE(send(agent, Data{bytes}));
    ASSERT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never moved the file into place";
    c.change(at("t"));
    if (c.then) {
      ASSERT_TRUE(hold.until_leaving(MOVE_CALLS));
      c.then(at("t"));
    }
    hold.release();
    std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
    // The container's version as last reported, and whether that came before the answer.
    std::optional<Done> answer;
    std::string reported;
    bool reported_first = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (auto* d = std::get_if<Done>(&frames[i]); d && d->id == 2) answer = *d;
      if (auto* p = std::get_if<Put>(&frames[i]); p && p->path == "t" && p->id == 0) {
        reported.clear();
        for (std::size_t j = i + 1; j < frames.size() && reported.size() < p->size; ++j)
          if (auto* data = std::get_if<Data>(&frames[j])) reported += data->bytes;
        if (!answer) reported_first = true;
      }
    }
    ASSERT_TRUE(answer) << "no Done for the Put";
    EXPECT_EQ(answer->error, c.answer);
    EXPECT_EQ(read(at("t")), c.stays);
    EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
    EXPECT_EQ(reported, c.container_version);
    // Reported after a Put that succeeded, the supervisor would take it for a change of its version.
    if (answer->error.empty()) {
      EXPECT_TRUE(reported_first);
    }
  }
}

// A container's change just after a Put's file has gone into place is the container's, not part
// of what the supervisor sent: it is reported, also a rewrite to the same size within the tick of
// the clock, which only its notifications tell of. The agent is held on its way back from the move.
TEST_F(Requests, AContainerChangeJustAfterAPutsFileGoesIntoPlaceIsReported) {
  struct Case {
    const char* what;
    std::function<void(const std::string& target)> change;
    std::string content;  // the file's after the change
    std::uint32_t mode;   // reported
  };
  std::vector<Case> cases = {
      {"its bits changed", [](const std::string& t) { ASSERT_EQ(chmod(t.c_str(), 0600), 0); }, "supervisor's", 0600},
      {"rewritten to its size and time",
       [](const std::string& t) {
         struct stat placed {};
         ASSERT_EQ(lstat(t.c_str(), &placed), 0);
         UniqueFd fd(open(t.c_str(), O_WRONLY | O_CLOEXEC));
         ASSERT_TRUE(fd);
         ASSERT_EQ(::write(fd.get(), "container's!", 12), 12);
         fd.reset();
         timespec times[2] = {placed.st_atim, placed.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, t.c_str(), times, 0), 0);
       },
       "container's!", 0644},
  };
  for (const Case& c : cases) {
    for (bool target_stood : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (target_stood ? ", over a file" : ", where nothing stood"));
      agent = AgentProcess{};
      std::filesystem::remove_all(at("t"));
      if (target_stood) write(at("t"), "old");
      start();
      request(Scan{1});
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      std::string bytes = "supervisor's";
      std::optional<Base> base;
      if (target_stood) base = on_disk("t");
      ASSERT_TRUE(send(agent, Put{2, "t", base ? PutMode::replace : PutMode::create, 0644, 1'000'000'000, bytes.size(), base}));
      ASSERT_TRUE(send(agent, Data{bytes}));
      ASSERT_TRUE(hold.until_leaving(MOVE_CALLS)) << "the agent never moved the file into place";
      c.change(at("t"));
      hold.release();
      std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
      std::optional<Done> answer;
      std::optional<std::uint32_t> reported_mode;
      std::string reported;
      for (const Frame& frame : frames) {
        if (auto* d = std::get_if<Done>(&frame); d && d->id == 2) answer = *d;
        if (auto* m = std::get_if<Chmod>(&frame); m && m->path == "t") reported_mode = m->mode;
        if (auto* p = std::get_if<Put>(&frame); p && p->path == "t" && p->id == 0) reported_mode = p->mode, reported.clear();
        if (auto* data = std::get_if<Data>(&frame); data && reported_mode) reported += data->bytes;
      }
      ASSERT_TRUE(answer) << "no Done for the Put";
      EXPECT_EQ(answer->error, "");
      EXPECT_EQ(read(at("t")), c.content);
      EXPECT_EQ(reported_mode, std::optional<std::uint32_t>(c.mode));
      if (c.content != bytes) {
        EXPECT_EQ(reported, c.content);
      }
    }
  }
}

// A container's write to a Rename's destination that lands after the agent looked there for
// unseen changes, just before the move, is not replaced: it stays, it is reported before the
// answer, and the Rename is busy, for the supervisor to decide again. The agent is held on its way
// into its first move.
TEST_F(Requests, AContainerWriteJustBeforeARenameOverItsDestinationIsReportedFirst) {
  write(at("a"), "source");
  write(at("b"), "old");
  start();
  request(Scan{1});
  SyscallHold hold(agent.pid);
  ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
  ASSERT_TRUE(send(agent, Rename{2, "a", "b"}));
  ASSERT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never moved anything";
  std::ofstream(at("b"), std::ios::app) << " and more";
  hold.release();
  std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
  std::optional<Done> answer;
  std::string reported_first;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (auto* d = std::get_if<Done>(&frames[i]); d && d->id == 2) answer = *d;
    if (auto* p = std::get_if<Put>(&frames[i]); p && p->path == "b" && !answer)
      for (std::size_t j = i + 1; j < frames.size() && reported_first.size() < p->size; ++j)
        if (auto* data = std::get_if<Data>(&frames[j])) reported_first += data->bytes;
  }
  ASSERT_TRUE(answer) << "no Done for the Rename";
  EXPECT_EQ(answer->error, "busy: the container is writing this file");
  EXPECT_EQ(read(at("b")), "old and more");
  EXPECT_EQ(read(at("a")), "source");
  EXPECT_FALSE(exists(at(".b.pemrow-sync~")));
  EXPECT_EQ(reported_first, "old and more");
  // The agent's own moves are not reported back as the container's.
  for (const Frame& frame : frames)
    EXPECT_FALSE(std::holds_alternative<Remove>(frame) || std::holds_alternative<Rename>(frame)) << describe(frame);
}

// A Rename whose source the agent has found gone fails, also when the container makes a new file
// under the source's name just after that look: the supervisor, told that its file went, would
// otherwise take the new file's move for its own file's, and no one would report the new file.
TEST_F(Requests, ARenameOfASourceFoundGoneFailsThoughTheNameIsMadeAgain) {
  write(at("k"), "old");
  start();
  request(Scan{1});
  ASSERT_EQ(unlink(at("k").c_str()), 0);
  EXPECT_EQ(frames_before_round_trip(), (std::vector<Frame>{Remove{0, "k"}}));
  SyscallHold hold(agent.pid);
  ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
  ASSERT_TRUE(send(agent, Rename{2, "k", "r"}));
  // The agent's look at the source finds nothing; the container makes the name again at once.
  ASSERT_TRUE(hold.until_leaving(LOOK_CALLS, -ENOENT)) << "the agent never looked at the source";
  write(at("k"), "new");
  hold.release();
  std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
  std::optional<Done> answer;
  bool new_file_reported = false;
  for (const Frame& frame : frames) {
    if (auto* d = std::get_if<Done>(&frame); d && d->id == 2) answer = *d;
    if (auto* p = std::get_if<Put>(&frame); p && p->path == "k") new_file_reported = true;
  }
  ASSERT_TRUE(answer) << "no Done for the Rename";
  EXPECT_NE(answer->error, "");
  EXPECT_EQ(read(at("k")), "new");
  EXPECT_FALSE(exists(at("r")));
  EXPECT_TRUE(new_file_reported);
}

// The same where the source goes while the agent checks the rename's destination, and its name is
// made again just after the notifications read then have reported it gone: the supervisor decided
// the move of a file that is gone, and the new one must not be moved in its place. The agent is
// held on its way into that read, then at its look that finds the source gone.
TEST_F(Requests, ARenameWhoseSourceIsReportedGoneWhileItsDestinationIsCheckedFails) {
  write(at("k"), "old");
  write(at("r"), "destination");
  start();
  request(Scan{1});
  std::vector<std::uint8_t> rename;
  encode_frame(rename, Rename{2, "k", "r"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, rename));
    ASSERT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(rename.size()))) << "the agent never read the Rename";
    // The first read of the notifications comes before the look at the source; the next is the
    // destination's check.
    ASSERT_TRUE(hold.until_entering({SYS_read}));
    ASSERT_TRUE(hold.until_leaving({SYS_read}));
    ASSERT_TRUE(hold.until_entering({SYS_read})) << "the agent never checked the destination";
    ASSERT_EQ(unlink(at("k").c_str()), 0);
    ASSERT_TRUE(hold.until_leaving(LOOK_CALLS, -ENOENT)) << "the agent never looked at the source again";
    write(at("k"), "new");
  }
  std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
  std::optional<Done> answer;
  for (const Frame& frame : frames)
    if (auto* d = std::get_if<Done>(&frame); d && d->id == 2) answer = *d;
  ASSERT_TRUE(answer) << "no Done for the Rename";
  EXPECT_NE(answer->error, "");
  EXPECT_EQ(read(at("k")), "new");
  EXPECT_EQ(read(at("r")), "destination");
}

// A request that makes its path's missing folders and then fails (the container took the source
// away or made the target meanwhile) reports the folders it made: told only that the request
// failed, the supervisor would never learn of them. The agent is held at the moment of the change.
TEST_F(Requests, ARequestThatFailsAfterMakingItsFoldersReportsThem) {
  struct Case {
    const char* what;
    std::function<void(AgentProcess& agent)> send_request;
    std::vector<long> held_at;  // the calls the agent is held on its way into
    std::function<void(const std::string& root)> change;
  };
  std::vector<Case> cases = {
      {"a rename whose source goes as its folder is made",
       [](AgentProcess& a) { ASSERT_TRUE(send(a, Rename{2, "src", "n/m/dst"})); },
       {SYS_mkdirat},
       [](const std::string& r) { ASSERT_EQ(unlink((r + "/src").c_str()), 0); }},
      {"a put whose target is made just before its file moves into place",
       [](AgentProcess& a) {
         ASSERT_TRUE(send(a, Put{2, "n/m/t", PutMode::create, 0644, 1'000'000'000, 3, std::nullopt}));
         ASSERT_TRUE(send(a, Data{"sup"}));
       },
       MOVE_CALLS,
       [](const std::string& r) { write(r + "/n/m/t", "container's"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent = AgentProcess{};
    std::filesystem::remove_all(at("n"));
    write(at("src"), "source");
    start();
    request(Scan{1});
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    c.send_request(agent);
    ASSERT_TRUE(hold.until_entering(c.held_at)) << "the agent never reached the held call";
    c.change(root);
    hold.release();
    std::vector<Frame> frames;
    request(Remove{3, "never-made-by-the-tests"}, &frames);
    std::vector<std::string> folders_reported;
    std::optional<Done> answer;
    for (const Frame& frame : frames) {
      if (auto* d = std::get_if<Done>(&frame); d && d->id == 2) answer = *d;
      if (auto* m = std::get_if<Mkdir>(&frame); m && !answer) folders_reported.push_back(m->path);
    }
    ASSERT_TRUE(answer) << "no Done for the request";
    EXPECT_NE(answer->error, "");
    EXPECT_TRUE(std::filesystem::is_directory(at("n/m")));
    EXPECT_EQ(folders_reported, (std::vector<std::string>{"n", "n/m"}));
  }
}

// The folders a Put makes for its file are the container's to move while the bytes come: the move
// is reported, and the other side learns of the folders first, whatever the Put's answer.
TEST_F(Requests, FoldersAPutMadeThatTheContainerMovesAreReportedBeforeTheMove) {
  start();
  request(Scan{1});
  ASSERT_TRUE(send(agent, Put{2, "n/m/t", PutMode::create, 0644, 1'000'000'000, 6, std::nullopt}));
  ASSERT_TRUE(send(agent, Data{"sup"}));
  ASSERT_TRUE(eventually([&] { return agent_writing_in(at("n/m")); })) << "the Put never began";
  ASSERT_EQ(rename(at("n").c_str(), at("moved").c_str()), 0);
  ASSERT_TRUE(send(agent, Data{"ply"}));
  std::vector<Frame> frames;
  request(Remove{3, "never-made-by-the-tests"}, &frames);
  // The other side's folders, built from the frames: the move must find what it moves.
  std::set<std::string> folders;
  for (const Frame& frame : frames) {
    if (auto* m = std::get_if<Mkdir>(&frame)) folders.insert(m->path);
    if (auto* r = std::get_if<Rename>(&frame)) {
      ASSERT_TRUE(folders.contains(r->from)) << "moved " << r->from << " before it was reported";
      std::set<std::string> moved;
      for (const std::string& f : folders)
        moved.insert(f == r->from || f.starts_with(r->from + "/") ? r->to + f.substr(r->from.size()) : f);
      folders = std::move(moved);
    }
  }
  EXPECT_EQ(folders, (std::set<std::string>{"moved", "moved/m"}));
}

// What the container puts in a folder the agent has just made is reported, whenever it lands:
// before the folder is watched (only a look into the folder can find it then), between its watch
// and that look, or after the answer (its own notifications tell of it), and in a folder the
// container made in its place before the agent read of its making.
TEST_F(Requests, WhatTheContainerPutsInAFolderTheAgentMakesIsReported) {
  auto fill = [&] {
    write(at("n/f"), "container's");
    std::filesystem::create_directory(at("n/d"));
    write(at("n/d/g"), "below");
  };
  auto replace = [&] {
    std::filesystem::remove_all(at("n"));
    std::filesystem::create_directory(at("n"));
    fill();
  };
  struct Case {
    const char* what;
    std::vector<long> held_at;  // none: the container comes after the answer
    bool leaving;               // held on the way out of the call rather than into it
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"before its watch", {SYS_inotify_add_watch}, false, fill},
      {"as it is watched", {SYS_inotify_add_watch}, true, fill},
      {"after the answer", {}, false, fill},
      {"in its place, once answered", {SYS_write, SYS_writev}, true, replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent = AgentProcess{};
    std::filesystem::remove_all(at("n"));
    start();
    request(Scan{1});
    std::vector<Frame> frames;
    if (!c.held_at.empty()) {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, Mkdir{2, "n", 0755}));
      ASSERT_TRUE(c.leaving ? hold.until_leaving(c.held_at) : hold.until_entering(c.held_at))
          << "the agent never came to the call";
      c.change();
    } else {
      ASSERT_TRUE(send(agent, Mkdir{2, "n", 0755}));
    }
    std::optional<Done> answer;
    while (auto reply = next_frame(agent, HUNG)) {
      if (auto* done = std::get_if<Done>(&*reply); done && done->id == 2) {
        answer = *done;
        break;
      }
      frames.push_back(*reply);
    }
    ASSERT_TRUE(answer) << "no Done for the Mkdir";
    EXPECT_EQ(answer->error, "");
    if (c.held_at.empty()) c.change();
    for (Frame& later : frames_after_timers(PENDING_DUE_AGE)) frames.push_back(std::move(later));
    // What the frames report below the folder: a file's bytes, or "dir".
    std::map<std::string, std::string> reported;
    std::string* filling = nullptr;
    for (const Frame& frame : frames) {
      if (auto* p = std::get_if<Put>(&frame)) (filling = &reported[p->path])->clear();
      else if (auto* d = std::get_if<Data>(&frame); d && filling) *filling += d->bytes;
      else if (auto* m = std::get_if<Mkdir>(&frame)) reported[m->path] = "dir", filling = nullptr;
    }
    std::erase_if(reported, [](const auto& entry) { return !entry.first.starts_with("n/"); });
    EXPECT_EQ(reported, (std::map<std::string, std::string>{{"n/d", "dir"}, {"n/d/g", "below"}, {"n/f", "container's"}}));
    EXPECT_TRUE(std::filesystem::is_directory(at("n")));
  }
}

// The container moves its folder away just as the supervisor asks for a folder at its name: the
// agent finds the name free, makes the folder, and only then reads of the move, told before its own
// folder's making. The move takes the record of the name along; the folder the agent made there is
// then new to the supervisor, and what lands in it is reported.
TEST_F(Requests, AFolderMadeWhereTheContainersWasMovedAwayIsStillReported) {
  std::filesystem::create_directory(at("y"));
  write(at("y/old"), "moved away");
  FrameMirror copy{base + "/copy"};
  std::filesystem::create_directories(copy.at("y"));
  write(copy.at("y/old"), "moved away");
  start();
  request(Scan{1});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send(agent, Mkdir{2, "y", 0755}));
    ASSERT_TRUE(hold.until_entering(LOOK_CALLS)) << "the agent never looked";
    ASSERT_EQ(rename(at("y").c_str(), at("x").c_str()), 0);
  }
  while (auto reply = next_frame(agent, HUNG)) {
    if (auto* done = std::get_if<Done>(&*reply); done && done->id == 2) {
      ASSERT_EQ(done->error, "");
      copy.apply(Mkdir{2, "y", 0755});
      break;
    }
    copy.apply(*reply);
  }
  write(at("y/f"), "container's");
  copy.apply(frames_after_timers(PENDING_DUE_AGE));
  EXPECT_EQ(copy.faults, std::vector<std::string>{});
  EXPECT_EQ(list_tree(copy.dir), list_tree(root)) << tree_differences(list_tree(root), list_tree(copy.dir));
}

// A container's process that makes the very file a Put is creating while the Put's bytes still
// come: its file (or folder) stays and is reported, and the Put answers busy, whether the process
// has closed the file by the answer or is still writing it.
TEST_F(Requests, AContainerMakingTheFileACreateIsMakingWinsAndIsReported) {
  struct Case {
    const char* what;
    bool folder;
    bool open_at_the_answer;
    std::map<std::string, std::string> reported;  // path -> its last report's bytes ("dir" for a folder)
  };
  std::vector<Case> cases = {
      {"written and closed", false, false, {{"n", "container's"}}},
      {"still being written at the answer", false, true, {{"n", "container's"}}},
      {"a folder made there", true, false, {{"n", "dir"}, {"n/x", "inside"}}},
  };
  // A Replace without a base is as new to both sides as a Create, and takes the same way.
  for (PutMode mode : {PutMode::create, PutMode::replace})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(mode == PutMode::create ? "create" : "replace without a base");
    agent = AgentProcess{};
    std::filesystem::remove_all(at("n"));
    start();
    request(Scan{1});
    std::string bytes = "supervisor's";
    ASSERT_TRUE(send(agent, Put{2, "n", mode, 0644, 1'000'000'000, bytes.size(), std::nullopt}));
    ASSERT_TRUE(send(agent, Data{bytes.substr(0, 4)}));
    // The container comes in once the agent has begun writing, wherever it writes.
    ASSERT_TRUE(eventually([&] { return agent_writing_in(root); })) << "the Put never began";
    UniqueFd writer;
    if (c.folder) {
      ASSERT_EQ(mkdir(at("n").c_str(), 0755), 0);
      write(at("n/x"), "inside");
    } else {
      writer.reset(open(at("n").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ASSERT_TRUE(writer);
      ASSERT_EQ(::write(writer.get(), "container's", 11), 11);
      if (!c.open_at_the_answer) writer.reset();
    }
    ASSERT_TRUE(send(agent, Data{bytes.substr(4)}));
    std::vector<Frame> frames;
    EXPECT_EQ(request(Remove{3, "never-made"}, &frames).error, "");
    writer.reset();
    std::vector<Frame> after = frames_before_round_trip();
    frames.insert(frames.end(), after.begin(), after.end());

    std::optional<Done> done;
    std::map<std::string, std::string> reported;
    std::string* filling = nullptr;
    for (const Frame& f : frames) {
      if (auto* d = std::get_if<Done>(&f); d && d->id == 2) done = *d;
      else if (auto* p = std::get_if<Put>(&f)) (filling = &reported[p->path])->clear();
      else if (auto* data = std::get_if<Data>(&f); data && filling) *filling += data->bytes;
      else if (auto* m = std::get_if<Mkdir>(&f)) reported[m->path] = "dir";
    }
    ASSERT_TRUE(done) << "no Done for the Put";
    EXPECT_EQ(done->error, "busy: the container is writing this file");
    EXPECT_EQ(reported, c.reported);
    if (c.folder) {
      EXPECT_EQ(read(at("n/x")), "inside");
    } else {
      EXPECT_EQ(read(at("n")), "container's");
    }
    EXPECT_FALSE(exists(at(".n.pemrow-sync~")));
    EXPECT_TRUE(frames_after_timers(PENDING_DUE_AGE).empty());
  }
}

// The agent's notifications of its own unnamed file come under the name the kernel gives it ("#"
// and its inode number), which it passes over. A container's file made at that very name while the
// Put is written is still the container's: it is reported, if only once it is due.
TEST_F(Requests, AContainersFileAtTheNameOfTheAgentsUnnamedFileIsReported) {
  start();
  request(Scan{1});
  std::string bytes = "supervisor's";
  ASSERT_TRUE(send(agent, Put{2, "n", PutMode::replace, 0644, 1'000'000'000, bytes.size(), std::nullopt}));
  ASSERT_TRUE(send(agent, Data{bytes.substr(0, 4)}));
  ASSERT_TRUE(eventually([&] { return agent_writing_in(root); })) << "the Put never began";
  std::string unnamed;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(agent.pid) + "/fd", error)) {
    std::string name = std::filesystem::read_symlink(fd.path(), error).filename().string();
    if (name.starts_with("#")) unnamed = name.substr(0, name.find(' '));
  }
  if (unnamed.empty()) GTEST_SKIP() << "this file system makes no unnamed files";
  {
    // Held meanwhile, the agent reads the file's making, write and close at once.
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    write(at(unnamed), "container's");
  }
  ASSERT_TRUE(send(agent, Data{bytes.substr(4)}));
  std::vector<Frame> frames;
  EXPECT_EQ(request(Remove{3, "never-made"}, &frames).error, "");
  std::vector<Frame> after = frames_after_timers(PENDING_DUE_AGE);
  frames.insert(frames.end(), after.begin(), after.end());
  std::map<std::string, std::string> reported;
  std::optional<Done> done;
  std::string* filling = nullptr;
  for (const Frame& f : frames) {
    if (auto* d = std::get_if<Done>(&f); d && d->id == 2) done = *d;
    else if (auto* p = std::get_if<Put>(&f)) (filling = &reported[p->path])->clear();
    else if (auto* data = std::get_if<Data>(&f); data && filling) *filling += data->bytes;
  }
  ASSERT_TRUE(done) << "no Done for the Put";
  EXPECT_EQ(done->error, "");
  EXPECT_EQ(read(at("n")), bytes);
  EXPECT_EQ(reported, (std::map<std::string, std::string>{{unnamed, "container's"}}));
}

// Removing, renaming over or linking over a place whose contents the container changed without the
// supervisor having seen it yet answers busy and leaves the container's version, as a Put does.
TEST_F(Requests, RequestsOverUnreportedLocalChangesAnswerBusy) {
  constexpr char BUSY[] = "busy: the container is writing this file";
  auto fresh = [&](std::vector<std::string> env) {
    agent = AgentProcess{};
    for (const char* p : {"d", "x", "t"}) std::filesystem::remove_all(at(p));
    std::filesystem::create_directories(at("d/sub"));
    write(at("d/sub/f"), "old");
    write(at("x"), "x");
    write(at("t"), "t");
    start(env);
    request(Scan{1});
  };
  // A file below still being written.
  std::vector<Frame> requests = {Remove{2, "d"}, Symlink{2, "d", "elsewhere"}, Rename{2, "x", "d"}};
  for (const Frame& r : requests) {
    SCOPED_TRACE("being written: " + describe(r));
    fresh({});
    UniqueFd writer(open(at("d/sub/f").c_str(), O_WRONLY | O_APPEND));
    ASSERT_TRUE(writer);
    ASSERT_EQ(::write(writer.get(), "+", 1), 1);
    EXPECT_TRUE(frames_before_round_trip().empty());
    EXPECT_EQ(request(r).error, BUSY);
    EXPECT_EQ(read(at("d/sub/f")), "old+");
    EXPECT_EQ(read(at("x")), "x");
  }
  {
    SCOPED_TRACE("a rename onto a file being written");
    fresh({});
    UniqueFd writer(open(at("t").c_str(), O_WRONLY | O_APPEND));
    ASSERT_EQ(::write(writer.get(), "+", 1), 1);
    EXPECT_TRUE(frames_before_round_trip().empty());
    EXPECT_EQ(request(Rename{2, "x", "t"}).error, BUSY);
    EXPECT_EQ(read(at("t")), "t+");
    EXPECT_EQ(read(at("x")), "x");
  }
  // A change in a folder without a watch, which the agent finds only when it looks: it is reported
  // first. Without the change the same request goes ahead, but for the rename: a folder that holds
  // entries is never replaced by one.
  for (const Frame& r : requests) {
    for (bool changed : {true, false}) {
      SCOPED_TRACE(describe(r) + (changed ? ", changed" : ", unchanged"));
      fresh({"PEMROW_SYNC_TEST_WATCH_LIMIT=1"});
      if (changed) write(at("d/sub/f"), "edited");
      std::vector<Frame> before;
      Done done = request(r, &before);
      if (changed) {
        EXPECT_EQ(done.error, BUSY);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(describe(before.front()), describe(Put{0, "d/sub/f", PutMode::replace, 0644, 0, 6, std::nullopt}));
        EXPECT_EQ(read(at("d/sub/f")), "edited");
      } else if (std::holds_alternative<Rename>(r)) {
        EXPECT_EQ(done.error, BUSY);
        EXPECT_EQ(read(at("d/sub/f")), "old");
      } else {
        EXPECT_EQ(done.error, "");
        EXPECT_FALSE(exists(at("d/sub/f")));
      }
    }
  }
}

// The agent's own rename, read back from the change notifications only after a later request made
// a folder at its old name, is not taken for a local move of that folder.
TEST_F(Requests, ARenameFollowedByAFolderAtItsOldNameReportsNothing) {
  std::filesystem::create_directories(at("a"));
  write(at("a/f"), "f");
  start();
  request(Scan{1});
  // Both requests are read before the notifications of the first.
  ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
  ASSERT_TRUE(send(agent, Rename{2, "a", "b"}));
  ASSERT_TRUE(send(agent, Mkdir{3, "a", 0755}));
  ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
  std::vector<Frame> frames;
  for (std::uint64_t id : {2, 3}) {
    auto frame = next_frame(agent, HUNG);
    while (frame && !std::holds_alternative<Done>(*frame)) frames.push_back(*frame), frame = next_frame(agent, HUNG);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, Frame(Done{id, 0, 0, ""}));
  }
  std::vector<Frame> more = frames_before_round_trip();
  frames.insert(frames.end(), more.begin(), more.end());
  for (const Frame& f : frames) ADD_FAILURE() << "reported " << describe(f);
  // The moved folder is still watched.
  write(at("b/g"), "g");
  std::vector<Frame> reported = frames_before_round_trip();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(std::get<Put>(reported[0]).path, "b/g");
}

// A folder moved away while a Put's bytes come, and reported before the Put's answer: the Put is
// not answered as done, since the supervisor, told of the move first, would place the file in the
// folder's old place; nor is the file left in the moved folder unreported.
TEST_F(Requests, APutWhoseFolderMovesAwayWhileItsBytesComeIsNotDone) {
  // Out of the tree (reported gone) or within it (reported moved).
  for (bool within : {false, true}) {
    for (PutMode mode : {PutMode::create, PutMode::replace}) {
      SCOPED_TRACE(std::string(within ? "within the tree, " : "out of the tree, ") + std::to_string(int(mode)));
      agent = AgentProcess{};
      for (const std::string& p : {at("d"), at("e"), outside + "/d"}) std::filesystem::remove_all(p);
      std::filesystem::create_directories(at("d"));
      start();
      request(Scan{1});
      ASSERT_TRUE(send(agent, Put{2, "d/n", mode, 0644, 0, 5, std::nullopt}));
      ASSERT_TRUE(eventually([&] { return agent_writing_in(at("d")); })) << "the Put never began";
      std::string moved_to = within ? at("e") : outside + "/d";
      ASSERT_EQ(rename(at("d").c_str(), moved_to.c_str()), 0);
      EXPECT_EQ(expect_frame(), within ? Frame(Rename{0, "d", "e"}) : Frame(Remove{0, "d"}));
      ASSERT_TRUE(send(agent, Data{"hello"}));
      std::vector<Frame> frames;
      std::optional<Done> answer;
      while (!answer) {
        Frame frame = expect_frame();
        if (auto* d = std::get_if<Done>(&frame); d && d->id == 2) answer = *d;
        else if (std::holds_alternative<Notice>(frame)) break;
        else frames.push_back(frame);
      }
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->error, "busy: the container is writing this file");
      EXPECT_FALSE(exists(moved_to + "/n"));
      EXPECT_FALSE(exists(moved_to + "/.n.pemrow-sync~"));
      // Whatever the agent saw of the Put's own file in the moved folder, it reports gone again.
      std::vector<Frame> later = frames_before_round_trip();
      frames.insert(frames.end(), later.begin(), later.end());
      bool reported_there = false;
      for (const Frame& frame : frames) {
        if (auto* p = std::get_if<Put>(&frame); p && p->path == "e/n") reported_there = true;
        if (auto* r = std::get_if<Remove>(&frame); r && r->path == "e/n") reported_there = false;
      }
      EXPECT_FALSE(reported_there);
    }
  }
}

}  // namespace
}  // namespace pemrow::sync
