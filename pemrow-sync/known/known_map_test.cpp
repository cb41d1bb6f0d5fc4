#include "pemrow-sync/known/known_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "pemrow-sync/known/known_fixture.h"

namespace pemrow::sync {
namespace {

using testing::file;
using testing::paths;
using testing::records_as;

KnownEntry dir() { return {EntryKind::directory, 0755, 0, 0, ""}; }

TEST(KnownMap, SubtreeRemovalKeepsSiblingsThatShareThePrefix) {
  KnownMap m;
  for (auto p : {"a", "a/b", "a/b/c", "a.txt", "a0", "ab"}) known_insert(m, p, file());
  known_remove_subtree(m, "a");
  EXPECT_EQ(paths(m), (std::vector<std::string>{"a.txt", "a0", "ab"}));
  EXPECT_EQ(known_size(m), 3u);
  // An unrecorded path still loses what is below it.
  known_insert(m, "d/e", file());
  known_remove_subtree(m, "d");
  EXPECT_FALSE(known_get(m, "d/e"));
  known_remove_subtree(m, "nothing/here");
}

TEST(KnownMap, RenameMovesTheSubtreeAndDropsTheDestination) {
  KnownMap m;
  known_insert(m, "a", dir());
  known_insert(m, "a/b", {EntryKind::symlink, 0777, 9, 0, "../t"});
  known_insert(m, "x/old", file());
  known_rename(m, "a", "x");
  EXPECT_EQ(paths(m), (std::vector<std::string>{"x", "x/b"}));
  EXPECT_EQ(known_get(m, "x/b")->target, "../t");
  known_rename(m, "x", "x");
  EXPECT_EQ(paths(m), (std::vector<std::string>{"x", "x/b"}));
  // An unrecorded source moves what is below it.
  KnownMap n;
  known_insert(n, "d/f", file(3));
  known_rename(n, "d", "e");
  EXPECT_EQ(paths(n), (std::vector<std::string>{"e/f"}));
  EXPECT_EQ(known_get(n, "e/f")->size, 3u);
  // Into its own subtree, and out onto its parent.
  known_insert(n, "e", dir());
  known_rename(n, "e", "e/g");
  EXPECT_EQ(paths(n), (std::vector<std::string>{"e/g", "e/g/f"}));
  known_rename(n, "e/g", "e");
  EXPECT_EQ(paths(n), (std::vector<std::string>{"e", "e/f"}));
}

TEST(KnownMap, EntriesTargetsAndModes) {
  KnownMap m;
  known_insert(m, "l", {EntryKind::symlink, 0777, 1, 0, "t"});
  known_insert(m, "l", file(4));
  EXPECT_EQ(*known_get(m, "l"), file(4));
  known_set_mode(m, "nothing", 0600);
  EXPECT_FALSE(known_get(m, "nothing"));
  known_set_mode(m, "l", 0600);
  EXPECT_EQ(known_get(m, "l")->mode, 0600u);
  KnownEntry neg{EntryKind::file, 07777, -123456789012345, UINT64_MAX, ""};
  known_insert(m, "n", neg);
  EXPECT_EQ(*known_get(m, "n"), neg);
  // Folders of recorded paths are not recorded themselves.
  known_insert(m, "p/q/r", file());
  EXPECT_FALSE(known_get(m, "p/q"));
}

// A mark (the supervisor's own file, the agent's report) stays with the entry it was set on only: a
// new record at the path, the entry's removal, or its node given to another path drops it; a move
// carries it along. Neither mark sets the other.
TEST(KnownMap, EachMarkStaysOnlyWithTheEntryItWasSetOn) {
  struct Mark {
    const char* what;
    void (*mark)(KnownMap&, std::string_view);
    bool (*is)(const KnownMap&, std::string_view);
    bool (*other)(const KnownMap&, std::string_view);
  };
  const Mark marks[] = {
      {"the supervisor's", known_mark_supervisors, known_is_supervisors, known_is_reported},
      {"reported", known_mark_reported, known_is_reported, known_is_supervisors},
  };
  for (const Mark& mark : marks) {
    SCOPED_TRACE(mark.what);
    KnownMap m;
    known_insert(m, "d", dir());
    for (auto p : {"d/put", "d/rewritten", "d/moved", "gone"}) {
      known_insert(m, p, file());
      mark.mark(m, p);
    }
    mark.mark(m, "never/recorded");
    known_insert(m, "d/rewritten", file());
    known_rename(m, "d/moved", "e");
    known_remove_subtree(m, "gone");
    known_insert(m, "reused", file());
    EXPECT_TRUE(mark.is(m, "d/put"));
    EXPECT_TRUE(mark.is(m, "e"));
    EXPECT_FALSE(mark.other(m, "d/put"));
    for (auto p : {"d", "d/rewritten", "d/moved", "gone", "reused", "never/recorded"}) EXPECT_FALSE(mark.is(m, p)) << p;
    known_clear(m);
    known_insert(m, "d/put", file());
    EXPECT_FALSE(mark.is(m, "d/put"));
  }
}

// A request that names the path takes the report's mark off, and the record stays.
TEST(KnownMap, AnAcknowledgedReportKeepsItsRecord) {
  KnownMap m;
  known_insert(m, "f", file());
  known_mark_reported(m, "f");
  known_acknowledge(m, "f");
  known_acknowledge(m, "never/recorded");
  EXPECT_FALSE(known_is_reported(m, "f"));
  EXPECT_EQ(known_get(m, "f"), file());
}

TEST(KnownMap, MissingPathsAndChildrenInByteOrder) {
  KnownMap m;
  for (auto p : {"x", "y", "y/z", "y/z/w", "y.b", "y/a"}) known_insert(m, p, file());
  EXPECT_EQ(missing_known_children(m, "", {"y"}), (std::vector<std::string>{"x", "y.b"}));
  EXPECT_EQ(missing_known_children(m, "y", {"y/a"}), (std::vector<std::string>{"y/z"}));
  EXPECT_EQ(missing_known_paths(m, {"x", "y/a"}), (std::vector<std::string>{"y", "y.b", "y/z", "y/z/w"}));
  // Below a folder: neither the folder itself nor a sibling that shares its name's start; below an
  // unrecorded folder too.
  known_insert(m, "q/r", file());
  auto below = [&](std::string_view dir) {
    std::vector<std::string> out;
    for (auto& p : known_paths_below(m, dir)) out.push_back(p.path);
    return out;
  };
  EXPECT_EQ(below("y"), (std::vector<std::string>{"y/a", "y/z", "y/z/w"}));
  EXPECT_EQ(below("q"), (std::vector<std::string>{"q/r"}));
  EXPECT_TRUE(below("nothing").empty());
}

// The tree must behave exactly like an ordered map of whole paths under any mix of operations.
TEST(KnownMap, AgreesWithAPlainOrderedMapUnderRandomOperations) {
  std::mt19937 rng(7);
  std::vector<std::string> universe;
  for (auto a : {"a", "b", "a.b"})
    for (auto b : {"", "/c", "/c/d", "/e", "/c0"}) universe.push_back(std::string(a) + b);
  KnownMap m;
  std::map<std::string, KnownEntry> model;
  auto under = [](const std::string& p, const std::string& d) { return p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/'); };
  for (int step = 0; step < 20000; ++step) {
    const std::string& p = universe[rng() % universe.size()];
    const std::string& q = universe[rng() % universe.size()];
    switch (rng() % 4) {
      case 0: {
        KnownEntry e = file(rng() % 100);
        known_insert(m, p, e);
        model[p] = e;
        break;
      }
      case 1:
        known_remove_subtree(m, p);
        std::erase_if(model, [&](auto& kv) { return under(kv.first, p); });
        break;
      case 2: {
        if (p == q) break;
        known_rename(m, p, q);
        std::vector<std::pair<std::string, KnownEntry>> moves;
        for (auto& [k, v] : model)
          if (under(k, p)) moves.push_back({q + k.substr(p.size()), v});
        std::erase_if(model, [&](auto& kv) { return under(kv.first, p) || under(kv.first, q); });
        for (auto& [k, v] : moves) model[k] = v;
        break;
      }
      default:
        if (rng() % 50 == 0) {
          known_clear(m);
          model.clear();
        }
    }
    ASSERT_EQ(known_size(m), model.size()) << step;
    ASSERT_TRUE(records_as(m, model)) << step;
  }
  EXPECT_TRUE(records_as(m, model));
}

}  // namespace
}  // namespace pemrow::sync
