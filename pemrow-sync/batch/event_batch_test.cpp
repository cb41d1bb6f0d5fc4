/*
 * Checks the three stages a read of inotify events passes through, and the test for a read that
 * stops inside a folder's rename. Raw bytes are built by a helper and parsed; the later stages
 * start from hand-written events or actions, so each is tested without the one before it. The
 * larger tests are tables whose expected values also fix the order of the results.
 */
#include "pemrow-sync/batch/event_batch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstring>

namespace pemrow::sync {
namespace {

// Appends one record in the kernel's layout: watch, mask, cookie and name length in 4 bytes each,
// then the name filled with NULs up to `padded`, which must be at least the name's length or the
// name is cut.
void add_event(std::vector<std::uint8_t>& out, int wd, std::uint32_t mask, std::uint32_t cookie, std::string name,
               std::uint32_t padded) {
  std::uint8_t header[16];
  std::memcpy(header, &wd, 4);
  std::memcpy(header + 4, &mask, 4);
  std::memcpy(header + 8, &cookie, 4);
  std::memcpy(header + 12, &padded, 4);
  out.insert(out.end(), header, header + 16);
  name.resize(padded, '\0');
  out.insert(out.end(), name.begin(), name.end());
}

TEST(EventBatch, ParsesNamesCutAtNulAndDropsNonUtf8) {
  std::vector<std::uint8_t> bytes;
  add_event(bytes, 1, IN_CREATE, 0, "a.txt", 16);
  add_event(bytes, 1, IN_CREATE, 0, "bad\xFF", 8);
  add_event(bytes, 2, IN_DELETE_SELF, 0, "", 0);
  // The three records take 32, 24 and 16 bytes, so parsing stops at byte 72: the 10 bytes left are
  // fewer than a 16-byte header.
  bytes.resize(bytes.size() + 10, 0);  // a partial record at the end is not an event
  auto events = parse_inotify_events(bytes);
  // The dropped name's 8 bytes must still be stepped over, or the third record would be read from
  // the wrong place.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "a.txt");
  EXPECT_EQ(events[1].mask, IN_DELETE_SELF);
}

TEST(EventBatch, ClassifiesAndPairsMovesWithinOneRead) {
  // An empty path stands for the root, so its entries get no leading slash: "a" under watch 1
  // stays "a", while "b" under watch 2 becomes "d/b".
  std::unordered_map<int, std::string> watches = {{1, ""}, {2, "d"}};
  // Fifteen events give twelve actions: the halves with cookie 7 merge into one, and the unknown
  // watch 9 and the nameless IN_DELETE_SELF give none. Cookies 8, 9 and 10 have no partner, so
  // each half stands alone.
  std::vector<RawEvent> events = {
      {1, IN_MOVED_FROM, 7, "a"},
      {2, IN_MOVED_TO, 7, "b"},
      {1, IN_MOVED_FROM | IN_ISDIR, 8, "gone"},
      {2, IN_MOVED_TO | IN_ISDIR, 9, "came"},
      {2, IN_MOVED_TO, 10, "file"},
      {1, IN_CREATE | IN_ISDIR, 0, "n"},
      {2, IN_CREATE, 0, "c"},
      {2, IN_MODIFY, 0, "c"},
      {2, IN_CLOSE_WRITE, 0, "c"},
      {2, IN_ATTRIB, 0, "m"},
      {2, IN_DELETE, 0, "x"},
      {9, IN_CREATE, 0, "unknown-watch"},
      {2, IN_DELETE_SELF, 0, ""},
      {2, IN_IGNORED, 0, ""},
      {-1, IN_Q_OVERFLOW, 0, ""},
  };
  // Only IN_CLOSE_WRITE sets `closed`; the IN_ATTRIB change of "d/m" below keeps the defaults.
  EventAction closed{EventAction::changed, 0, "d/c"};
  closed.closed = true;
  EventAction gone{EventAction::changed, 0, "gone"}, removed{EventAction::changed, 0, "d/x"};
  gone.removed = removed.removed = true;
  // The move stands where its source half was, as the second half overwrites the action that the
  // first one added.
  std::vector<EventAction> expected = {
      {EventAction::moved, 2, "a", "d/b", true, false, "b"},
      gone,
      {EventAction::new_dir, 0, "d/came"},
      {EventAction::changed, 0, "d/file", "", true, false, "", true},  // moved in from outside
      {EventAction::new_dir, 0, "n"},
      {EventAction::created, 0, "d/c"},
      {EventAction::changed, 0, "d/c", "", false},
      closed,
      {EventAction::changed, 0, "d/m"},
      removed,
      {EventAction::watch_gone, 2},
      {EventAction::overflow},
  };
  EXPECT_EQ(classify_events(events, watches), expected);
}

TEST(EventBatch, AFinishedWriteCoversTheCreationAndWritesBeforeItInTheSameRead) {
  using A = EventAction;
  auto created = [](std::string p) { return A{A::created, 0, std::move(p)}; };
  auto writing = [](std::string p) { return A{A::changed, 0, std::move(p), "", false}; };
  auto settled = [](std::string p) { return A{A::changed, 0, std::move(p)}; };
  // A settled change that takes over the writes dropped before it.
  auto settled_after_writes = [](std::string p) {
    A action{A::changed, 0, std::move(p)};
    action.written = true;
    return action;
  };
  struct Case {
    const char* what;
    std::vector<A> in;
    std::vector<A> out;
  };
  // `written` passes on only from a dropped write, not from a dropped creation: in the first case
  // "f" gains it, in the second it does not.
  std::vector<Case> cases = {
      {"a file written and closed", {created("f"), writing("f"), writing("f"), settled("f")}, {settled_after_writes("f")}},
      {"other paths stay", {created("f"), created("g"), settled("f")}, {created("g"), settled("f")}},
      {"a write after the close stays", {settled("f"), writing("f")}, {settled("f"), writing("f")}},
      {"a move in between keeps both",
       {created("f"), {A::moved, 0, "d", "e", true, true}, settled("f")},
       {created("f"), {A::moved, 0, "d", "e", true, true}, settled("f")}},
      {"a new folder in between keeps both",
       {writing("f"), {A::new_dir, 0, "n"}, settled("f")},
       {writing("f"), {A::new_dir, 0, "n"}, settled("f")}},
      {"an overflow in between keeps both", {created("f"), {A::overflow}, settled("f")}, {created("f"), {A::overflow}, settled("f")}},
      {"a removal covers the creation", {created("f"), settled("f"), created("f"), settled("f")}, {settled("f"), settled("f")}},
      {"actions before the first dropped one stay whole",
       {{A::moved, 0, "d", "e", true, true}, settled("g"), created("e/g"), writing("e/g"), settled("e/g")},
       {{A::moved, 0, "d", "e", true, true}, settled("g"), settled_after_writes("e/g")}},
  };
  // Taken by non-const reference because the actions are dropped in place, in the case's own
  // input.
  for (Case& c : cases) {
    drop_superseded(c.in);
    EXPECT_EQ(c.in, c.out) << c.what;
  }
}

// A read that ends inside a rename of a watched folder is read on: until the destination's half
// or the folder's own move comes, the half read alone looks like the folder's removal.
TEST(EventBatch, AFolderMoveIsUnfinishedUntilItsSecondHalfOrItsOwnMoveIsRead) {
  // The root (watch 1) holds the watched folder "d" (watch 5); "e" has no watch of its own.
  auto watch_of = [](int wd, std::string_view name) -> std::optional<int> {
    if (wd == 1 && name == "d") return 5;
    return std::nullopt;
  };
  // Begins a move of watch 5 with cookie 7; only an event with that cookie, an end or move of
  // watch 5 itself, or an overflow settles it.
  const RawEvent from{1, IN_MOVED_FROM | IN_ISDIR, 7, "d"};
  struct Case {
    const char* what;
    std::vector<RawEvent> events;
    std::optional<int> unfinished;
  };
  // The cookie decides, not the name: a second half with cookie 8 leaves 5 unfinished. Where watch
  // 5 ended before `from`, the folder now called "d" is a different one, so no move is begun for
  // it.
  std::vector<Case> cases = {
      {"the source's half alone", {from}, 5},
      {"then other changes", {from, {1, IN_CREATE, 0, "f"}}, 5},
      {"moved within the tree", {from, {1, IN_MOVED_TO | IN_ISDIR, 7, "x"}}, std::nullopt},
      {"moved out of the tree", {from, {5, IN_MOVE_SELF, 0, ""}}, std::nullopt},
      {"its watch gone", {from, {5, IN_IGNORED, 0, ""}}, std::nullopt},
      {"another move's second half", {from, {1, IN_MOVED_TO | IN_ISDIR, 8, "x"}}, 5},
      {"a folder without a watch", {{1, IN_MOVED_FROM | IN_ISDIR, 7, "e"}}, std::nullopt},
      {"another folder at the name of one removed", {{5, IN_DELETE_SELF, 0, ""}, {5, IN_IGNORED, 0, ""}, from}, std::nullopt},
      {"a file", {{1, IN_MOVED_FROM, 7, "d"}}, std::nullopt},
      {"an overflow", {from, {-1, IN_Q_OVERFLOW, 0, ""}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unfinished_folder_move(c.events, watch_of), c.unfinished) << c.what;
}

}  // namespace
}  // namespace pemrow::sync
