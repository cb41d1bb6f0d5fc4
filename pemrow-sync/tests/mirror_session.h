#pragma once
// A session whose supervisor keeps a copy of the tree from the agent's frames, and checks after
// quiet that the copy is the tree.

#include <signal.h>

#include <cstdlib>

#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/tests/frame_mirror.h"
#include "pemrow-sync/tests/session_fixture.h"

namespace pemrow::sync {

class MirrorSession : public SyncSession {
 protected:
  FrameMirror mirror;

  // Starts the agent over the tree as it stands, with the mirror a copy of it and agreed on.
  void start_mirrored() {
    mirror = FrameMirror{base + "/mirror"};
    ASSERT_EQ(std::system(("cp -a '" + root + "' '" + mirror.dir + "'").c_str()), 0);
    start();
    request(Scan{1});
  }

  // Applies what the agent sends until it has nothing left to say, its timers run out included.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      std::vector<Frame> frames = frames_after_timers(PENDING_DUE_AGE);
      if (frames.empty()) return;
      mirror.apply(frames);
    }
    ADD_FAILURE() << "the agent kept sending";
  }

  // The tree and the mirror hold the same paths, kinds, modes, bytes and links.
  void expect_mirrored(const std::string& what) {
    EXPECT_TRUE(mirror.faults.empty()) << what << ": " << mirror.faults.front();
    auto tree = list_tree(root), copy = list_tree(mirror.dir);
    EXPECT_TRUE(tree == copy) << what << ":\n" << tree_differences(tree, copy);
  }

  // Runs the changes while the agent is stopped, so that it reads their events in one go, as it
  // does after a build tool's burst.
  template <class F>
  void in_one_read(F&& changes) {
    ASSERT_EQ(kill(agent.pid, SIGSTOP), 0);
    changes();
    ASSERT_EQ(kill(agent.pid, SIGCONT), 0);
  }
};

}  // namespace pemrow::sync
