#include "pemrow-sync/known/known_watches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "pemrow-sync/known/known_fixture.h"

namespace pemrow::sync {
namespace {

using testing::file;
using testing::records_as;

// Watches live on the folders' nodes: they must follow renames, survive the removal of what is
// recorded, be given back exactly once when a rename replaces their folder or when forgotten, and
// never leave a descriptor naming a stale path. Checked against a plain map of watched paths.
TEST(KnownWatches, FollowTheirFoldersAndAreGivenBackOnce) {
  std::mt19937 rng(11);
  std::vector<std::string> universe{""};
  for (auto a : {"a", "b", "a.b"})
    for (auto b : {"", "/c", "/c/d", "/e"}) universe.push_back(std::string(a) + b);
  auto under = [](const std::string& p, const std::string& d) {
    return d.empty() || p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/');
  };
  KnownMap m;
  std::map<std::string, KnownEntry> entries;
  std::map<std::string, int> watches;
  std::vector<int> owed;  // dropped by renames, not yet given back
  int next_wd = 1;
  for (int step = 0; step < 20000; ++step) {
    const std::string& p = universe[rng() % universe.size()];
    const std::string& q = universe[rng() % universe.size()];
    switch (rng() % 7) {
      case 0:
        if (p.empty()) break;
        entries[p] = file(rng() % 100);
        known_insert(m, p, entries[p]);
        break;
      case 1:
        if (known_watched(m, p)) break;
        known_watch(m, p, next_wd);
        watches[p] = next_wd++;
        break;
      case 2:
        known_remove_subtree(m, p);
        if (!p.empty()) std::erase_if(entries, [&](auto& kv) { return under(kv.first, p); });
        break;
      case 3: {
        if (p == q || p.empty() || q.empty()) break;
        known_rename(m, p, q);
        bool into_itself = under(q, p);
        std::vector<std::pair<std::string, KnownEntry>> moved;
        for (auto& [k, v] : entries)
          if (under(k, p)) moved.push_back({q + k.substr(p.size()), v});
        std::erase_if(entries, [&](auto& kv) { return under(kv.first, p) || under(kv.first, q); });
        for (auto& [k, v] : moved) entries[k] = v;
        if (into_itself) break;  // entry by entry: watches stay where they were
        std::vector<std::pair<std::string, int>> carried;
        for (auto& [k, wd] : watches)
          if (under(k, p)) carried.push_back({q + k.substr(p.size()), wd});
        std::erase_if(watches, [&](auto& kv) {
          if (under(kv.first, p)) return true;
          if (!under(kv.first, q)) return false;
          owed.push_back(kv.second);
          return true;
        });
        for (auto& [k, wd] : carried) watches[k] = wd;
        break;
      }
      case 4: {
        std::vector<int> expected = owed;
        owed.clear();
        std::erase_if(watches, [&](auto& kv) {
          bool gone = p.empty() ? kv.first.empty() : under(kv.first, p);
          if (gone) expected.push_back(kv.second);
          return gone;
        });
        std::vector<int> given = known_forget_watches(m, p);
        std::sort(given.begin(), given.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(given, expected) << step;
        break;
      }
      case 5:
        if (watches.empty()) break;
        {
          auto it = std::next(watches.begin(), rng() % watches.size());
          known_unwatch(m, it->second);
          watches.erase(it);
        }
        break;
      default:
        if (rng() % 100 == 0) {
          known_clear(m);
          entries.clear();
          watches.clear();
          owed.clear();
        }
    }
    ASSERT_EQ(known_watch_count(m), watches.size()) << step;
    for (auto& [path, wd] : watches) {
      ASSERT_EQ(known_watch_path(m, wd), path) << step;
      ASSERT_TRUE(known_watched(m, path)) << step;
    }
    ASSERT_EQ(known_size(m), entries.size()) << step;
    ASSERT_TRUE(records_as(m, entries)) << step;
  }
  EXPECT_TRUE(records_as(m, entries));
  // Every folder on the way must be watched.
  known_clear(m);
  known_watch(m, "", 1);
  known_watch(m, "x/y", 2);
  EXPECT_FALSE(known_watched_along(m, "x/y"));
  known_watch(m, "x", 3);
  EXPECT_TRUE(known_watched_along(m, "x/y"));
  EXPECT_FALSE(known_watched_along(m, "x/y/z"));
  known_unwatch(m, 1);
  EXPECT_FALSE(known_watched_along(m, "x"));
  // The kernel gives the descriptor of a folder it already watches: the watch moves to the new path.
  known_watch(m, "w", 2);
  EXPECT_EQ(known_watch_path(m, 2), "w");
  EXPECT_FALSE(known_watched(m, "x/y"));
}

}  // namespace
}  // namespace pemrow::sync
