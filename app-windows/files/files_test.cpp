/*
 * Checks the tab's state by playing both the page and the container side. The fixture's tests
 * start loads with `begin_load`, answer them by hand through `store_listing` and read the JSON
 * that was published. No folder is really listed, so a test decides in which order loads finish
 * and can let an old one finish last. The fixture collects the published texts in order, and
 * `last()` parses the newest. A separate test covers the reading of `files_go` values.
 */
#include "app-windows/files/files.h"

#include <gtest/gtest.h>

#include "app-windows/files/files_commands.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::files {
namespace {

// These match the bit positions in present_listing.cpp. They are combined with octal permissions,
// as in `dir | 0755`; a mode without a type bit, such as 0644, is a regular file.
constexpr std::uint32_t dir = 1u << 31, link = 1u << 27, socket = 1u << 24;

// Size and time are fixed because no test here looks at them.
Entry entry(std::string name, std::uint32_t mode, std::optional<std::string> target = {}) {
  return Entry{.name = std::move(name), .mode = mode, .size = 3, .mtime = std::nullopt, .link_target = target};
}

Listing listing(std::string path, std::vector<Entry> entries) { return Listing{std::move(path), std::move(entries), false}; }

class FilesTab : public ::testing::Test {
 protected:
  // Some expectations compare English texts, such as "0 bytes so far", so the locale must be set
  // before anything is presented.
  void SetUp() override { i18n::resolve_locale("en-US"); }

  // Opens the tab and starts its first load.
  Load open(const std::string& id) { return *files.begin_load(files.open_tab(id), false); }
  // Loads `to` and gives back the load for the test to answer.
  std::optional<Load> go(Go to) {
    // Takes the same two steps as the real `go`, but stops before the request, leaving the answer
    // to the test. An empty result means that the tab would not move.
    auto target = files.go_target(to);
    if (!target) return std::nullopt;
    return files.begin_load(target->first, target->second);
  }
  // Needs at least one published event, since `back()` on an empty vector is undefined.
  nlohmann::json last() { return nlohmann::json::parse(events.back()); }

  // Declared before `files`, whose callback appends to it, so that it is constructed first and
  // destroyed last.
  std::vector<std::string> events;
  Files files{runtime::executor(), [this](const std::string& name, const std::string& payload) {
                EXPECT_EQ(name, "files");
                events.push_back(payload);
              },
              {}};
};

TEST_F(FilesTab, LoadsMoveThroughFoldersAndKeepTheFolderJustLeftSelected) {
  EXPECT_FALSE(go(Go{Go::Kind::refresh, {}}));  // no tab yet
  files.publish();
  EXPECT_TRUE(events.empty());

  auto first = open("c1");
  EXPECT_EQ(first.path, "/");
  files.store_listing(first, listing("/", {entry("etc", dir | 0755), entry("x", 0644)}));
  EXPECT_EQ(last()["listing"]["path"], "/");
  EXPECT_EQ(last()["loading"], false);
  EXPECT_TRUE(last()["selection"].is_null());

  EXPECT_FALSE(go(Go{Go::Kind::up, {}}));               // up at the root
  EXPECT_FALSE(go(Go{Go::Kind::open, "x"}));            // a file is not opened
  EXPECT_FALSE(go(Go{Go::Kind::open, "missing"}));
  auto into = go(Go{Go::Kind::open, "etc"});
  ASSERT_TRUE(into);
  EXPECT_EQ(into->path, "/etc");
  files.store_listing(*into, listing("/etc", {entry("b", dir | 0755), entry("hosts", 0644)}));
  files.select("hosts");
  auto again = go(Go{Go::Kind::refresh, {}});
  files.store_listing(*again, listing("/etc", {entry("b", dir | 0755), entry("hosts", 0644)}));
  EXPECT_EQ(last()["selection"], "hosts");  // kept while the entry exists
  again = go(Go{Go::Kind::refresh, {}});
  files.store_listing(*again, listing("/etc", {entry("b", dir | 0755)}));
  EXPECT_TRUE(last()["selection"].is_null());  // dropped once it is gone

  auto deeper = go(Go{Go::Kind::path, "/etc/b"});
  files.store_listing(*deeper, listing("/etc/b", {}));
  auto up = go(Go{Go::Kind::up, {}});
  EXPECT_EQ(up->path, "/etc");
  files.store_listing(*up, listing("/etc", {entry("b", dir | 0755)}));
  // No `select` call chose "b": moving from /etc/b to its parent selects the row of the folder
  // just left.
  EXPECT_EQ(last()["selection"], "b");
}

TEST_F(FilesTab, OnlyTheNewestLoadOfTheShownContainerIsApplied) {
  auto first = open("c1");
  // Started while `first` is still unanswered, which makes `first` the older load whatever the
  // order of the answers.
  auto second = *files.begin_load("/etc", false);
  files.store_listing(second, listing("/etc", {}));
  files.store_listing(first, listing("/", {}));  // finished last, but older
  EXPECT_EQ(last()["listing"]["path"], "/etc");

  auto a = *files.begin_load("/a", false);
  auto b = *files.begin_load("/b", false);
  files.store_listing(a, listing("/a", {}));
  EXPECT_EQ(last()["loading"], true);  // the newer load is still out
  EXPECT_EQ(last()["listing"]["path"], "/etc");
  files.store_listing(b, listing("/b", {}));
  EXPECT_EQ(last()["loading"], false);

  // Reopening the same container reloads its folder and keeps its texts; another starts afresh.
  files.select("q");
  EXPECT_EQ(files.open_tab("c1"), "/b");
  EXPECT_EQ(files.tab->selection, "q");
  auto stale = *files.begin_load("/b", false);
  EXPECT_EQ(files.open_tab("c2"), "/");
  // A fresh tab counts its loads from 0 again, so loads of two containers can have the same
  // number. The number alone cannot tell them apart, which is why a load also carries its
  // container.
  EXPECT_EQ(files.tab->generation, 0u);
  files.store_listing(stale, listing("/b", {}));  // a load of the container no longer shown
  EXPECT_FALSE(files.tab->listing);
  EXPECT_FALSE(files.tab->selection);
}

TEST_F(FilesTab, FailuresBecomeErrorOrNoticeAndLinksToFilesAreRemembered) {
  auto first = open("c1");
  // The tab has no listing to fall back on, so the failure fills `error`. Once "/" is shown, the
  // failed load of /gone further down becomes a notice instead and the listing stays.
  files.store_listing(first, fail(http_error(404, "no such container")));
  EXPECT_EQ(last()["error"], "no such container");
  EXPECT_TRUE(last()["listing"].is_null());

  auto second = *files.begin_load("/", false);
  files.store_listing(second, listing("/", {entry("l", link | 0777, "/etc/hostname"), entry("s", socket | 0600)}));
  EXPECT_TRUE(last()["error"].is_null());

  auto follow = go(Go{Go::Kind::open, "l"});
  ASSERT_TRUE(follow);
  EXPECT_TRUE(follow->follows_link);
  EXPECT_EQ(follow->path, "/l");
  // The same kind of failure means something else after following a link: it shows that the link
  // does not lead to a folder. The path is remembered and the user sees no notice.
  files.store_listing(*follow, fail(http_error(400, "not a directory: /l")));
  EXPECT_EQ(last()["fileLinks"], nlohmann::json::array({"/l"}));
  EXPECT_TRUE(last()["notice"].is_null());
  EXPECT_FALSE(go(Go{Go::Kind::open, "l"}));  // known to lead to a file now
  // Before the failed follow this row would have had four entries, with the one for opening at the
  // top.
  EXPECT_EQ(file_menu_entries(files, "l").size(), 3u);  // download, separator, copy

  auto broken = *files.begin_load("/gone", false);
  files.store_listing(broken, fail(http_error(400, "not a directory: /gone")));  // not a followed link
  EXPECT_EQ(last()["notice"], "not a directory: /gone");
  EXPECT_EQ(last()["listing"]["path"], "/");
  files.dismiss_notice();
  EXPECT_TRUE(last()["notice"].is_null());
}

TEST_F(FilesTab, PublishesOnlyChangesAndTheTransfersOfTheShownContainer) {
  auto first = open("c1");
  files.store_listing(first, listing("/", {}));
  const std::size_t count = events.size();
  // Nothing has changed since `store_listing` published, so the same text must not go out a second
  // time.
  files.publish();
  EXPECT_EQ(events.size(), count);

  auto add = [&](const std::string& container, const std::string& title) {
    Transfer t{.container = container, .title = title, .status = Downloading{}, .id = files.next_transfer_id.fetch_add(1) + 1};
    // An empty `AbortTask` stands for a started task. Nothing runs, so the rows keep the status
    // given above.
    files.start_transfer(std::move(t), [] { return AbortTask{}; });
  };
  add("c1", "one");
  add("c2", "other");
  add("c1", "two");
  std::vector<std::string> titles;
  // Held in a named variable for the loop below. Before C++23, looping directly over
  // `last()["transfers"]` would destroy the temporary JSON before the first pass and leave the
  // reference dangling.
  const auto view = last();
  for (const auto& t : view["transfers"]) titles.push_back(t["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"two", "one"}));  // newest first, only this container's
  EXPECT_EQ(last()["transfers"][0]["detail"], "0 bytes so far");
}

TEST(FilesGo, ReadsItsFourForms) {
  EXPECT_EQ(read_go("up")->kind, Go::Kind::up);
  EXPECT_EQ(read_go("refresh")->kind, Go::Kind::refresh);
  auto path = read_go(nlohmann::json{{"path", "/etc"}});
  EXPECT_EQ(path->kind, Go::Kind::path);
  EXPECT_EQ(path->text, "/etc");
  EXPECT_EQ(read_go(nlohmann::json{{"open", "a b"}})->text, "a b");
  EXPECT_EQ(read_go("down").error().text, "unknown variant `down`, expected one of `path`, `open`, `up`, `refresh`");
  EXPECT_EQ(read_go(nlohmann::json{{"down", "/"}}).error().text,
            "unknown variant `down`, expected one of `path`, `open`, `up`, `refresh`");
  // The last three cases fail for different reasons: two keys at once, though either would do
  // alone, a path that is not a string, and a value that is neither text nor an object.
  EXPECT_FALSE(read_go(nlohmann::json{{"path", "/"}, {"open", "x"}}));
  EXPECT_FALSE(read_go(nlohmann::json{{"path", 3}}));
  EXPECT_FALSE(read_go(nlohmann::json(3)));
}

}  // namespace
}  // namespace pemrow::files
