// Bursts of local changes, read by the agent in one go or spread out, leave the supervisor's copy
// equal to the tree.

#include <fcntl.h>
#include <sys/syscall.h>

#include <functional>
#include <thread>

#include "pemrow-sync/tests/mirror_session.h"
#include "pemrow-sync/tests/syscall_hold.h"

namespace pemrow::sync {
namespace {

class Bursts : public MirrorSession {
 public:
  // Paths are relative to the folder that holds the tree ("tree/...") and the folder beside it.
  std::string in_base(const std::string& rel) const { return base + "/" + rel; }
  void put(const std::string& rel, const std::string& bytes) { write(in_base(rel), bytes); }
  void append(const std::string& rel, const std::string& bytes) {
    std::ofstream(in_base(rel), std::ios::binary | std::ios::app) << bytes;
  }
  void mv(const std::string& from, const std::string& to) {
    ASSERT_EQ(rename(in_base(from).c_str(), in_base(to).c_str()), 0) << from << " -> " << to;
  }
  void md(const std::string& rel) { ASSERT_EQ(mkdir(in_base(rel).c_str(), 0755), 0) << rel; }
  void rm(const std::string& rel) { std::filesystem::remove_all(in_base(rel)); }
  // Gives the file a fixed time, as two writes within one tick of the file system's clock get.
  void same_time(const std::string& rel) {
    timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, in_base(rel).c_str(), times, 0), 0) << rel;
  }
};

TEST_F(Bursts, AFolderRenamedAmongChangesInsideIt) {
  struct Case {
    const char* name;
    std::function<void(Bursts&)> burst;
    std::function<void(Bursts&)> later = {};  // changes after the burst is mirrored, reported as they come
  };
  std::vector<Case> cases = {
      {"edit, then the folder renamed", [](Bursts& t) { t.append("tree/d/f", "NEW"); t.mv("tree/d", "tree/e"); }},
      {"create, then the folder renamed", [](Bursts& t) { t.put("tree/d/g", "x"); t.mv("tree/d", "tree/e"); }},
      {"remove, then the folder renamed", [](Bursts& t) { t.rm("tree/d/f"); t.mv("tree/d", "tree/e"); }},
      {"the folder renamed, then a create", [](Bursts& t) { t.mv("tree/d", "tree/e"); t.put("tree/e/g", "x"); }},
      {"the folder renamed, then an edit", [](Bursts& t) { t.mv("tree/d", "tree/e"); t.append("tree/e/f", "NEW"); }},
      {"a nested folder renamed, then its parent",
       [](Bursts& t) { t.append("tree/d/s/h", "1"); t.mv("tree/d/s", "tree/d/t"); t.mv("tree/d", "tree/e"); }},
      {"the parent renamed, then a nested folder",
       [](Bursts& t) { t.mv("tree/d", "tree/e"); t.mv("tree/e/s", "tree/e/t"); t.put("tree/e/t/n", "2"); }},
      {"renamed there and back, then an edit",
       [](Bursts& t) { t.mv("tree/d", "tree/e"); t.put("tree/e/g", "x"); t.mv("tree/e", "tree/d"); t.append("tree/d/f", "3"); }},
      {"renamed twice", [](Bursts& t) { t.append("tree/d/f", "4"); t.mv("tree/d", "tree/e"); t.mv("tree/e", "tree/k"); }},
      {"the old name made again",
       [](Bursts& t) { t.mv("tree/d", "tree/e"); t.md("tree/d"); t.put("tree/d/f", "new d"); t.append("tree/e/f", "5"); }},
      {"moved out, edited there, moved back in under a new name",
       [](Bursts& t) { t.mv("tree/d", "outside/d"); t.append("outside/d/f", "6"); t.mv("outside/d", "tree/e"); t.put("tree/e/g", "y"); }},
      {"a nested folder moved up, then its old parent moved into it, then changed",
       [](Bursts& t) { t.mv("tree/d/s", "tree/t"); t.mv("tree/d", "tree/t/d2"); t.rm("tree/t/d2/f"); t.put("tree/t/d2/g", "g"); }},
      {"a nested folder moved up, a file renamed in its old parent, then the parent moved into it",
       [](Bursts& t) { t.mv("tree/d/s", "tree/t"); t.mv("tree/d/f", "tree/d/g"); t.mv("tree/d", "tree/t/d"); }},
      {"a nested folder moved out, then a file moved into it there",
       [](Bursts& t) { t.mv("tree/d/s", "outside/s"); t.mv("tree/x", "outside/s/x"); }},
      {"moved out, and a new folder renamed to its name, then changed",
       [](Bursts& t) { t.mv("tree/d", "outside/d"); t.md("tree/k"); t.mv("tree/k", "tree/d"); t.put("tree/d/n", "n"); }},
      {"moved out, and another folder moved in under its name",
       [](Bursts& t) { t.mv("tree/d", "outside/d"); t.md("outside/n"); t.put("outside/n/a", "a"); t.mv("outside/n", "tree/d"); }},
      {"removed, and made again with other contents",
       [](Bursts& t) { t.rm("tree/d"); t.md("tree/d"); t.put("tree/d/other", "o"); }},
      // The walk after the first move finds the nested folder at its last place before the nested
      // folder's own move is acted on: what left the nested folder in between must still go.
      {"renamed, a file removed from a nested folder, then the nested folder renamed",
       [](Bursts& t) { t.mv("tree/d", "tree/e"); t.rm("tree/e/s/h"); t.mv("tree/e/s", "tree/e/t"); }},
      {"renamed, a file moved out of a nested folder, then the nested folder renamed",
       [](Bursts& t) { t.mv("tree/d", "tree/e"); t.mv("tree/e/s/h", "tree/h"); t.mv("tree/e/s", "tree/e/t"); }},
      // The walk of the new folder finds the other one at its name; the watch found there must not
      // go along with the new folder's rename, or what is made in it later goes unseen.
      {"a new folder renamed, and another renamed to its old name",
       [](Bursts& t) { t.md("tree/n"); t.put("tree/n/f", "f"); t.md("tree/m"); t.mv("tree/n", "tree/k"); t.mv("tree/m", "tree/n"); },
       [](Bursts& t) { t.put("tree/k/g", "later in k"); t.put("tree/n/g", "later in n"); }},
      // A build's output replaced twice by folders unpacked beside it, each with a nested folder of
      // the old one's name: the nested folder of the last one is watched as its own.
      {"a nested folder moved out, then the folder replaced twice by new ones renamed to its name",
       [](Bursts& t) {
         t.mv("tree/d/s", "outside/s");
         for (const char* n : {"tree/n", "tree/m"}) {
           t.md(n);
           t.md(std::string(n) + "/s");
           t.put(std::string(n) + "/s/a", n);
           t.rm("tree/d");
           t.mv(n, "tree/d");
         }
       },
       [](Bursts& t) { t.md("tree/d/s/u"); t.put("tree/d/s/u/later", "later in s"); }},
      // The walk of the new folder finds the second one at its name, and the move then carries the
      // second one's records to the first one's new name: there they must not pass for its files.
      {"a new folder renamed, and another made at its name, their files alike in size and time",
       [](Bursts& t) {
         t.md("tree/n");
         t.put("tree/n/f", "one");
         t.same_time("tree/n/f");
         t.mv("tree/n", "tree/k");
         t.md("tree/n");
         t.put("tree/n/f", "two");
         t.same_time("tree/n/f");
       }},
      // The walk of the folder made at a name finds the folder moved there later in the same read,
      // and records it there with its watch; the file that took the name in between moves on as a
      // file, and must not carry that record along. Another folder's move between them has the
      // agent act on the walk before it reads what came after.
      {"a folder made and removed, a file made at its name and renamed, then a folder moved to the name",
       [](Bursts& t) {
         t.md("tree/y");
         t.put("tree/y/f", "in y");
         t.md("tree/q");
         t.mv("tree/q", "tree/q2");
         t.rm("tree/y");
         t.put("tree/y", "a file at y");
         t.mv("tree/y", "tree/z");
         t.append("tree/d/f", "7");
         t.mv("tree/d", "tree/y");
         t.put("tree/d", "a file at d");
       },
       [](Bursts& t) { t.put("tree/y/g", "later in y"); t.put("tree/y/s/n", "later in s"); }},
      {"a folder made outside moved in, then edited",
       [](Bursts& t) { t.md("outside/n"); t.put("outside/n/a", "a"); t.mv("outside/n", "tree/d/n"); t.append("tree/d/n/a", "b"); }},
  };
  for (bool one_read : {true, false}) {
    for (const Case& c : cases) {
      std::string what = std::string(c.name) + (one_read ? ", in one read" : ", spread out");
      SCOPED_TRACE(what);
      agent = AgentProcess{};
      for (const char* dir : {"tree", "mirror", "outside/d", "outside/n", "outside/s"}) rm(dir);
      md("tree");
      md("tree/d");
      md("tree/d/s");
      put("tree/d/f", "old");
      put("tree/d/s/h", "deep");
      put("tree/x", "x");
      start_mirrored();
      if (one_read) in_one_read([&] { c.burst(*this); });
      else c.burst(*this);
      settle();
      expect_mirrored(what);
      if (c.later) {
        c.later(*this);
        settle();
        expect_mirrored(what + ", then later changes");
      }
    }
  }
}

// The temporary file of an editor or a build tool: made, written, closed and deleted a moment later.
TEST_F(Bursts, FilesDeletedJustAfterTheyAreMadeDoNotStayInTheMirror) {
  for (auto gap : {0us, 500us, 2000us, 10000us}) {
    for (const char* folder : {"tree", "tree/a/b/c"}) {
      std::string what = std::to_string(gap.count()) + " us in " + folder;
      SCOPED_TRACE(what);
      agent = AgentProcess{};
      rm("tree");
      rm("mirror");
      md("tree");
      start_mirrored();
      std::filesystem::create_directories(in_base(folder));
      for (int i = 0; i < 40; ++i) {
        std::string rel = std::string(folder) + "/tmp" + std::to_string(i);
        put(rel, "scratch " + std::to_string(i));
        std::this_thread::sleep_for(gap);
        rm(rel);
      }
      settle();
      expect_mirrored(what);
    }
  }
}

// A folder moved away and replaced by a link or a file in the same read: nothing recorded or watched
// under its name is kept, so the folder moved away is no longer reported as in the tree, and a
// folder that a request makes there later is. A link in the way of a request's folders is replaced
// by one; a file is the container's and stays, until the supervisor asks for the folder itself.
TEST_F(Bursts, AFolderReplacedByALinkOrAFile) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "file");
    agent = AgentProcess{};
    for (const char* dir : {"tree", "mirror", "outside/d"}) rm(dir);
    md("tree");
    md("tree/d");
    put("tree/d/f", "old");
    start_mirrored();
    in_one_read([&] {
      mv("tree/d", "outside/d");
      if (link) ASSERT_EQ(symlink("elsewhere", in_base("tree/d").c_str()), 0);
      else put("tree/d", "a file now");
    });
    settle();
    expect_mirrored("replaced");
    // The supervisor's request puts a folder in the place again, as its copy has it.
    if (!link) {
      ASSERT_EQ(request(Mkdir{5, "d/n", 0755}).error, "busy: the container is writing this file");
      EXPECT_EQ(entry_text(in_base("tree/d")), "file 644 [a file now]");
      ASSERT_EQ(request(Mkdir{6, "d", 0755}).error, "");
    }
    ASSERT_EQ(request(Mkdir{7, "d/n", 0755}).error, "");
    mirror.apply(Mkdir{0, "d", 0755});
    mirror.apply(Mkdir{0, "d/n", 0755});
    put("outside/d/g", "outside the tree");
    put("tree/d/h", "in the new folder");
    settle();
    expect_mirrored("made again");
  }
}

// The same where the file goes again between the agent's look that finds it and the agent's read of
// it: the folder is still reported gone, though no file goes out in its place. The agent is held
// on its way back from that look.
TEST_F(Bursts, AFolderReplacedByAFileThatGoesBeforeItIsRead) {
  md("tree/d");
  put("tree/d/f", "old");
  start_mirrored();
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    mv("tree/d", "outside/d");
    put("tree/d", "a file now");
    ASSERT_TRUE(hold.until_leaving(LOOK_CALLS, 0)) << "the agent never looked at the file";
    rm("tree/d");
  }
  settle();
  expect_mirrored("replaced by a file gone again");
}

// A folder moved away just as the agent comes to walk it after reporting its move, and another
// made at its name before the walk lists it: the walk reports the folder gone and stops there, and
// the new folder is reported as one, its file with it. The agent is held at the look that finds the
// name empty.
TEST_F(Bursts, AFolderMovedOnJustBeforeItsWalkAndAnotherMadeAtItsName) {
  md("tree/x");
  put("tree/x/f", "moved");
  start_mirrored();
  SyscallHold hold(agent.pid);
  ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
  mv("tree/x", "tree/y");
  // The agent reports the move, then walks the folder at its new name.
  ASSERT_TRUE(hold.until_entering({SYS_write})) << "the agent never reported the move";
  mv("tree/y", "tree/z");
  ASSERT_TRUE(hold.until_leaving(LOOK_CALLS, -ENOENT)) << "the agent never looked at the moved folder";
  md("tree/y");
  put("tree/y/f", "new");
  hold.release();
  settle();
  expect_mirrored("moved on and made again");
}

// A file moved away and another written at its name, alike in size and time, the second one sent
// before the move is read (here as a Fetch's answer): the record the move carries is the second
// one's, and the moved file must not pass for it. The agent is held just as it has read the Fetch.
TEST_F(Bursts, AMovedFileIsNotTakenForTheOneSentAtItsOldNameBeforeTheMoveWasRead) {
  put("tree/x", "one");
  same_time("tree/x");
  start_mirrored();
  std::vector<std::uint8_t> fetch;
  encode_frame(fetch, Fetch{2, "x"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, fetch));
    ASSERT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(fetch.size()))) << "the agent never read the Fetch";
    mv("tree/x", "tree/z");
    put("tree/x", "two");
    same_time("tree/x");
  }
  settle();
  expect_mirrored("moved, and another sent at its old name");
}

// The same for a folder: moved away, another made at its name with a file alike in size and time,
// that file sent before the move is read. The agent is held just as it has read the Fetch.
TEST_F(Bursts, AMovedFolderIsNotTakenForTheOneSentAtItsOldNameBeforeTheMoveWasRead) {
  md("tree/x");
  put("tree/x/f", "one");
  same_time("tree/x/f");
  start_mirrored();
  std::vector<std::uint8_t> fetch;
  encode_frame(fetch, Fetch{2, "x/f"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, fetch));
    ASSERT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(fetch.size()))) << "the agent never read the Fetch";
    mv("tree/x", "tree/z");
    md("tree/x");
    put("tree/x/f", "two");
    same_time("tree/x/f");
  }
  settle();
  expect_mirrored("moved, and another sent at its old name");
}

// A folder the supervisor removes, moved away by the container just after the agent looked into
// it, and a file written at its name: the removal takes only the folder it was decided on, so the
// file stays, is reported before the busy answer, and the copy ends as the tree. The agent is held
// on its way into its listing of the folder.
TEST_F(Bursts, AFolderBeingRemovedSwappedForAFileLeavesTheFile) {
  md("tree/d");
  put("tree/d/f", "in d");
  start_mirrored();
  std::vector<std::uint8_t> remove;
  encode_frame(remove, Remove{2, "d"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, remove));
    ASSERT_TRUE(hold.until_entering({SYS_getdents64})) << "the agent never listed the folder";
    mv("tree/d", "tree/e");
    put("tree/d", "a file now");
  }
  std::vector<Frame> before;
  while (auto frame = next_frame(agent, HUNG)) {
    if (auto* done = std::get_if<Done>(&*frame); done && done->id == 2) {
      EXPECT_EQ(done->error, "busy: the container is writing this file");
      break;
    }
    before.push_back(*frame);
  }
  std::string reported;
  const Put* filling = nullptr;
  for (const Frame& frame : before) {
    if (auto* p = std::get_if<Put>(&frame)) filling = p->path == "d" ? p : nullptr;
    else if (auto* data = std::get_if<Data>(&frame); data && filling) reported += data->bytes;
  }
  EXPECT_EQ(reported, "a file now");
  mirror.apply(before);
  settle();
  expect_mirrored("swapped for a file");
  EXPECT_EQ(entry_text(in_base("tree/d")), "file 644 [a file now]");
  EXPECT_FALSE(exists(at(".d.pemrow-sync~")));
}

// A folder the supervisor removes, a folder below it removed by the container just as the agent
// comes to open it: the removal is cut short, and what is left is reported rather than answered as
// removed. The agent is held on its way back from its look at the next folder, after its first
// removal of a file.
TEST_F(Bursts, AFolderRemovedBelowARemovalCutsItShort) {
  md("tree/d");
  md("tree/d/s");
  for (const char* u : {"u1", "u2", "u3"}) {
    md("tree/d/s/" + std::string(u));
    put("tree/d/s/" + std::string(u) + "/f", u);
  }
  start_mirrored();
  std::vector<std::uint8_t> remove;
  encode_frame(remove, Remove{2, "d"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, remove));
    ASSERT_TRUE(hold.until_entering({SYS_unlinkat})) << "the agent never removed a file";
    ASSERT_TRUE(hold.until_leaving(LOOK_CALLS, 0)) << "the agent never looked at the next folder";
    for (const char* u : {"u1", "u2", "u3"})
      if (exists(in_base("tree/d/s/" + std::string(u) + "/f"))) rm("tree/d/s/" + std::string(u));
  }
  std::vector<Frame> before;
  Done answer = request(Remove{3, "never-made-by-the-tests"}, &before);
  EXPECT_EQ(answer.error, "");
  bool removed = false;
  for (const Frame& frame : before)
    if (auto* done = std::get_if<Done>(&frame); done && done->id == 2) removed = done->error.empty();
    else mirror.apply(frame);
  if (removed) mirror.clear("d");
  settle();
  expect_mirrored("a folder below removed by the container");
}

// A file the container writes at a name and moves on just before the agent places a new file of
// the supervisor's there: the move read afterwards is the container's file's, not the placed one's,
// which stays reported where it stands. The agent is held on its way into its placement.
TEST_F(Bursts, AFileMovedOnJustBeforeTheAgentPlacesANewFileAtItsNameLeavesBoth) {
  start_mirrored();
  const std::string bytes = "supervisor's";
  Put placed{2, "h", PutMode::create, 0644, 1'000'000'000, bytes.size(), std::nullopt};
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send(agent, placed));
    ASSERT_TRUE(send(agent, Data{bytes}));
    ASSERT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never placed the file";
    put("tree/h", "container's");
    mv("tree/h", "tree/a");
  }
  std::vector<Frame> before;
  EXPECT_EQ(request(Remove{3, "never-made-by-the-tests"}, &before).error, "");
  for (const Frame& frame : before) {
    if (auto* done = std::get_if<Done>(&frame)) {
      EXPECT_EQ(done->error, "");
      mirror.apply(Frame(placed));
      mirror.apply(Frame(Data{bytes}));
    } else {
      mirror.apply(frame);
    }
  }
  settle();
  expect_mirrored("moved on just before the placement");
  EXPECT_EQ(entry_text(in_base("tree/h")), "file 644 [supervisor's]");
}

// The folder of the entry a request replaces or removes, moved by the container just after the
// agent took the entry aside: the agent acted through a handle of the folder, which is now
// elsewhere, so nothing is replaced or removed there, the move is reported, and the request is
// busy. The agent is held on its way back from the move aside.
TEST_F(Bursts, AFolderMovedJustAfterTheMoveAsideLeavesItsEntry) {
  for (const Frame& asked : {Frame(Rename{2, "a", "d/t"}), Frame(Remove{2, "d/t"})}) {
    SCOPED_TRACE(describe(asked));
    agent = AgentProcess{};
    for (const char* dir : {"tree", "mirror"}) rm(dir);
    md("tree");
    md("tree/d");
    put("tree/d/t", "old");
    put("tree/a", "source");
    start_mirrored();
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, asked));
      ASSERT_TRUE(hold.until_leaving(MOVE_CALLS, 0)) << "the agent never took the file aside";
      mv("tree/d", "tree/e");
    }
    std::vector<Frame> before;
    EXPECT_EQ(request(Remove{3, "never-made-by-the-tests"}, &before).error, "");
    for (const Frame& frame : before)
      if (auto* done = std::get_if<Done>(&frame)) EXPECT_EQ(done->error, "busy: the container is writing this file");
      else mirror.apply(frame);
    settle();
    expect_mirrored("moved just after the move aside");
    EXPECT_EQ(entry_text(in_base("tree/e/t")), "file 644 [old]");
  }
}

}  // namespace
}  // namespace pemrow::sync
