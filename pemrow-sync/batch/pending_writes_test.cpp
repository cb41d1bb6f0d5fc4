/*
 * Checks when a pending write falls due and what a subtree removal takes along, using made-up
 * times instead of a real clock.
 */
#include "pemrow-sync/batch/pending_writes.h"

#include <gtest/gtest.h>

namespace pemrow::sync {
namespace {

using namespace std::chrono_literals;

TEST(PendingWrites, DueOneSecondAfterTheFirstWriteEvent) {
  PendingWrites w;
  MonoTime t{};
  pending_insert(w, "f", t);
  pending_insert(w, "f", t + 800ms);  // a later event does not move it
  // One nanosecond short of a second is too early; had the event at 800ms reset the time, the
  // check at 1s would fail too.
  EXPECT_TRUE(take_due_writes(w, t + 999'999'999ns).empty());
  EXPECT_EQ(take_due_writes(w, t + 1s), std::vector<std::string>{"f"});
  EXPECT_FALSE(pending_contains(w, "f"));
  EXPECT_TRUE(take_due_writes(w, t + 5s).empty());
  // A time later than now is not due.
  pending_insert(w, "g", t + 10s);
  EXPECT_TRUE(take_due_writes(w, t + 5s).empty());
}

TEST(PendingWrites, SubtreeRemovalKeepsSiblingsThatShareThePrefix) {
  PendingWrites w;
  MonoTime t{};
  for (auto p : {"a", "a/b", "ab", "a.txt"}) pending_insert(w, p, t);
  // The queue is filtered by the same rule: "a/c" and "a" go, "ab" stays.
  w.queued = {"a/c", "ab", "a"};
  pending_remove_subtree(w, "a");
  EXPECT_FALSE(pending_contains(w, "a"));
  EXPECT_FALSE(pending_contains(w, "a/b"));
  EXPECT_TRUE(pending_contains(w, "ab"));
  EXPECT_TRUE(pending_contains(w, "a.txt"));
  EXPECT_EQ(w.queued, std::vector<std::string>{"ab"});
}

}  // namespace
}  // namespace pemrow::sync
