// The containers list: search, groups, sorting, rows, the rows kept between publications and the
// empty states.

#include "app-windows/present/containers_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/model/container_fixtures.h"
#include "app-windows/model/views/sidebar_view.h"
#include "app-windows/present/row_cache.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

// Takes the ids in display order, so a sort test can compare the whole order in one expectation.
std::vector<std::string> row_ids(const std::vector<ContainerRowVM>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// Checks the matcher directly first, then the list that calls it. The direct queries are already
// trimmed and lower-cased, as search_matches requires.
TEST(ContainersList, SearchRules) {
  ContainerModel web = model(R"({"Id":"abcd1234","Names":["/web"],"Image":"nginx",
      "Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}]})");
  // A query can match on the name, on a port's digits or on the start of the id, and the id counts
  // only from four characters on. So "abc" fails while "abcd" matches, and "d12" fails because it
  // sits inside the id.
  struct Case {
    const char* query;
    bool matches;
  } cases[] = {
      {"web", true},      // name substring
      {"abc", false},     // three characters of the id: too short for the id rule
      {"abcd", true},     // four: id prefix
      {"80", true},       // the private port, and a substring of 8080
      {"8", true},        // a substring of 8080 only
      {"d12", false},     // inside the id, not a prefix
      {"nginx|abcd", false},  // touches the id
      {"|8080", true},
  };
  for (const Case& c : cases) EXPECT_EQ(search_matches(web, c.query), c.matches) << c.query;

  // The list does the trimming and lower-casing itself: " Web " finds "web", yet the view model
  // gives the search text back exactly as typed.
  ListSettings settings;
  settings.search = " Web ";
  auto list = present_containers_list(map_of({web}), {}, settings, now);
  EXPECT_EQ(list.other.size(), 1u);
  EXPECT_EQ(list.search, " Web ");
  // A search of blanks counts as no search, so the container stays listed.
  settings.search = "   ";
  EXPECT_EQ(present_containers_list(map_of({web}), {}, settings, now).other.size(), 1u);
}

TEST(ContainersList, GroupHeaderFromAllMembersWhileRowsFollowTheFilter) {
  // One project with one running and two exited members. The running filter leaves a single row,
  // but the header's count, dot, meta and actions still come from all three, as do the page's
  // counts.
  auto map = map_of({container("a1", "shop-web", "running", compose("shop", "web")),
                     container("a2", "shop-db", "exited", compose("shop", "db")),
                     container("a3", "shop-cache", "exited", compose("shop", "cache"))});
  ListSettings settings;
  settings.filter = ContainerFilter::running;
  auto list = present_containers_list(map, {}, settings, now);
  ASSERT_EQ(list.groups.size(), 1u);
  const ContainerGroupVM& g = list.groups[0];
  EXPECT_EQ(g.rows.size(), 1u);
  EXPECT_EQ(g.count, "1 / 3 running");
  EXPECT_EQ(g.dot, StateRole::partial);
  EXPECT_EQ(g.meta, "2 stopped");
  // Stopped members are plain information: the meta text carries a role only when something is
  // unhealthy.
  EXPECT_FALSE(g.meta_role);
  EXPECT_EQ(g.actions, (std::vector<std::string>{"group.start", "group.stop", "group.restart", "group.remove"}));
  EXPECT_EQ(list.counts.all, 3u);
  EXPECT_EQ(list.counts.running, 1u);
  EXPECT_EQ(list.counts.stopped, 2u);
}

TEST(ContainersList, GroupHealthMeta) {
  // Builds a running member of project "p" with the given health status, whatever that is. The
  // compose fragment comes first, so the health part has to begin with a comma to keep the JSON
  // valid.
  auto healthy = [](const char* id, const char* status) {
    return container(id, id, "running", compose("p", id) + R"(,"Health":{"Status":")" + status + "\"}");
  };
  // Uses at(0), so a missing group throws and fails the test instead of reading past the end.
  auto meta = [](ContainerMap map) { return present_containers_list(map, {}, {}, now).groups.at(0).meta; };
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), healthy("b", "healthy")})), "Healthy");
  // One member still starting holds back "Healthy", and the header then has no meta at all. A
  // running member without a health check, as in the next case, does not hold it back.
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), healthy("b", "starting")})), std::nullopt);
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), container("b", "b", "running", compose("p", "b"))})), "Healthy");
  // A single unhealthy member outweighs the healthy one: the text counts only the unhealthy, and
  // the role is set with it.
  auto unhealthy = present_containers_list(map_of({healthy("a", "unhealthy"), healthy("b", "healthy")}), {}, {}, now).groups.at(0);
  EXPECT_EQ(unhealthy.meta, "1 unhealthy");
  EXPECT_EQ(unhealthy.meta_role, StateRole::unhealthy);
  EXPECT_EQ(meta(map_of({container("a", "a", "exited", compose("p", "a"))})), "Stopped");
}

TEST(ContainersList, Sorts) {
  // Ids, names and creation times are each in a different order, so no sort can pass by keeping
  // the input order. Only "3" and "4" have statistics.
  auto map = map_of({container("1", "b", "exited", R"("Created":300)"), container("2", "a", "running", R"("Created":100)"),
                     container("3", "c", "paused", R"("Created":200)"), container("4", "d", "running", R"("Created":50)")});
  LiveStats live;
  live["4"] = stats("4", 0.0, 10);
  live["3"] = stats("3", 50.0, 5);
  auto order = [&](ContainerSort sort) {
    ListSettings s;
    s.sort = sort;
    return row_ids(present_containers_list(map, live, s, now).other);
  };
  // By name the order is a, b, c, d, which is 2, 1, 3, 4. By status, running goes before paused
  // and paused before exited, with names deciding between the two running ones. By creation, the
  // newest comes first: 300, 200, 100, 50.
  EXPECT_EQ(order(ContainerSort::name), (std::vector<std::string>{"2", "1", "3", "4"}));
  EXPECT_EQ(order(ContainerSort::status), (std::vector<std::string>{"2", "4", "3", "1"}));
  EXPECT_EQ(order(ContainerSort::created), (std::vector<std::string>{"1", "3", "2", "4"}));
  // At 0 % before the containers without statistics (-1), which keep their name order.
  EXPECT_EQ(order(ContainerSort::cpu), (std::vector<std::string>{"3", "4", "2", "1"}));
  // The larger reading goes first, 10 before 5, and the containers without statistics follow by
  // name.
  EXPECT_EQ(order(ContainerSort::memory), (std::vector<std::string>{"4", "3", "2", "1"}));
}

TEST(ContainersList, GroupsSortByStatusThenProject) {
  // "gamma" has one running and one exited member and still goes before "alpha", whose only
  // container has exited. "beta" and "gamma" then stand in name order.
  auto map = map_of({container("1", "x1", "exited", compose("alpha", "x")), container("2", "y1", "running", compose("beta", "y")),
                     container("3", "z1", "running", compose("gamma", "z")), container("4", "z2", "exited", compose("gamma", "w"))});
  ListSettings s;
  s.sort = ContainerSort::status;
  auto list = present_containers_list(map, {}, s, now);
  std::vector<std::string> projects;
  for (auto& g : list.groups) projects.push_back(g.project);
  EXPECT_EQ(projects, (std::vector<std::string>{"beta", "gamma", "alpha"}));
}

TEST(ContainersList, Rows) {
  // The ago fragment ends where the exit code belongs, so each caller adds the code and the
  // closing brace. 300 seconds are shown as "5m".
  auto exited137 = container("e1", "job", "exited", ago(300s) + "137}");
  auto row = present_container_row(exited137, nullptr, now, false);
  EXPECT_EQ(row.status, "Exited 5m ago");
  EXPECT_EQ(row.exit_code, 137);
  EXPECT_EQ(row.badge, "Stopped");
  EXPECT_FALSE(row.badge_role);
  EXPECT_TRUE(row.chips.empty());
  // A stopped container shows a bare dash and no memory text, unlike a running one without
  // statistics, which keeps the "% CPU" unit and a dash for memory.
  EXPECT_EQ(row.cpu, "\u2014");
  EXPECT_EQ(row.mem, "");
  EXPECT_EQ(row.actions, (std::vector<std::string>{"container.start", "container.remove"}));

  // Exit code 0 is a normal end, so the row leaves the code out. Without a finish time the status
  // is the bare word "Exited".
  auto exited0 = present_container_row(container("e2", "job", "exited", ago(300s) + "0}"), nullptr, now, false);
  EXPECT_EQ(exited0.status, "Exited 5m ago");
  EXPECT_FALSE(exited0.exit_code);
  EXPECT_EQ(present_container_row(container("e3", "job", "exited"), nullptr, now, false).status, "Exited");

  // Three published ports give one chip, for the first, and the other two are only counted in
  // more_ports.
  auto running = container("r1", "web", "running", R"("Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":81,"PublicPort":8081,"Type":"tcp"},{"PrivatePort":82,"PublicPort":8082,"Type":"tcp"}])");
  auto r = present_container_row(running, nullptr, now, true);
  EXPECT_EQ(r.cpu, "\u2014% CPU");
  EXPECT_EQ(r.mem, "\u2014");
  ASSERT_EQ(r.chips.size(), 1u);
  // The host port stands first, then the container's port, with thin spaces around the arrow. The
  // port record names no host address, so bind is empty and the chip is marked remote.
  EXPECT_EQ(r.chips[0].port, "8080\u2009\u2192\u200980");
  EXPECT_FALSE(r.chips[0].bind);
  EXPECT_TRUE(r.chips[0].remote);
  EXPECT_EQ(r.more_ports, 2u);
  EXPECT_TRUE(r.selected);
  EXPECT_EQ(r.status, "Up");
  // 12.345 is cut to one decimal, and 3 * 1048576 bytes read as "3 MB", so a megabyte here is 1024
  // * 1024 bytes.
  ContainerStats s = stats("r1", 12.345, 3 * 1048576);
  auto with_stats = present_container_row(running, &s, now, false);
  EXPECT_EQ(with_stats.cpu, "12.3% CPU");
  EXPECT_EQ(with_stats.mem, "3 MB");

  auto oom = present_container_row(container("o", "o", "exited", R"("Pemrow":{"OOMKilled":true,"ExitCode":137})"), nullptr, now, false);
  EXPECT_TRUE(oom.oom);
  // A paused container is offered unpause, and neither start nor pause.
  EXPECT_EQ(present_container_row(container("p", "p", "paused"), nullptr, now, false).actions,
            (std::vector<std::string>{"container.stop", "container.restart", "container.unpause", "container.kill", "container.remove"}));
  EXPECT_EQ(present_container_row(container("q", "q", "restarting"), nullptr, now, false).badge, std::nullopt);
}

// The hub keeps each row's text between publications: after every kind of change, the list
// written from the kept rows is the list presented anew.
TEST(ContainersList, KeptRowsFollowEveryChange) {
  // Gives the start time as a JSON member, `s` before the fixtures' now and floored to whole
  // seconds, so the uptime at each step is known.
  auto started = [](std::chrono::seconds s) {
    return "\"Pemrow\":{\"StartedAt\":\"" + json::format_rfc3339(std::chrono::floor<std::chrono::seconds>(now - s)) + "\"}";
  };
  // "web" has been up for 30 seconds and "old" exited 90 seconds ago. The step of 29 seconds
  // brings them to 59 and 119, still in the same minute, and one second more to 60 and 120, where
  // both pass into the next.
  ContainerMap map = map_of({container("web", "web", "running", compose("shop", "web") + "," + started(30s) + R"(,
                                 "Health":{"Status":"healthy"},"Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}])"),
                             container("db", "db", "running", compose("shop", "db")), container("old", "old", "exited", ago(90s) + "3}"),
                             container("x", "x", "paused")});
  LiveStats live;
  live["web"] = stats("web", 2.5, 3 << 20);
  ListSettings settings;
  SysTime at = now;
  // One cache lives through all the steps. A fresh one for each step would have no old rows to get
  // wrong.
  RowCache rows;
  // The steps build on one another and must run in this order: each changes the shared map,
  // statistics, settings, clock or language. Records are both replaced and changed in place, since
  // the cache has to notice either. The last step restores English, which the other tests' texts
  // expect.
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first", [] {}},
      {"nothing changed", [] {}},
      {"a container stops", [&] { map.insert_or_assign("db", container("db", "db", "exited", compose("shop", "db"))); }},
      {"a processor reading", [&] { live["web"].cpu = 7.5; }},
      {"a memory reading", [&] { live["web"].memory = 5 << 20; }},
      {"a reading the row does not show", [&] { live["web"].net_rx_rate = 1e6; }},
      {"statistics for another", [&] { live["x"] = stats("x", std::nullopt, 1024); }},
      {"statistics gone", [&] { live.erase("web"); }},
      {"selected", [&] { settings.selection = "web"; }},
      {"selection moved", [&] { settings.selection = "old"; }},
      {"seconds on, the same minute", [&] { at += 29s; }},
      {"into the next minute", [&] { at += 1s; }},
      {"hours on", [&] { at += 3h; }},
      {"a search hides rows", [&] { settings.search = "web"; }},
      {"shown again", [&] { settings.search = ""; }},
      {"removed", [&] { map.erase("x"); }},
      {"a record changed in place", [&] { map.at("old").oom_killed = true; }},
      {"another language", [] { i18n::resolve_locale("de"); }},
      {"back to English", [] { i18n::resolve_locale("en-US"); }},
  };
  for (const Step& step : steps) {
    step.change();
    // The overload without a cache is the reference. Comparing the written JSON covers every field
    // of the list, and the step's name tells which change left a stale row.
    EXPECT_EQ(json::write_compact(present_containers_list(map, live, settings, at, rows)),
              json::write_compact(present_containers_list(map, live, settings, at)))
        << step.what;
  }
}

TEST(ContainersList, EmptyStates) {
  auto none = present_containers_list({}, {}, {}, now);
  // Asserted, not expected, because the next lines dereference the optional.
  ASSERT_TRUE(none.empty);
  EXPECT_EQ(none.empty->title, "No containers yet");
  EXPECT_FALSE(none.empty->clearable);
  ListSettings s;
  s.search = "zzz";
  // A container exists but the search hides it, so the text differs, the search can be cleared,
  // and the counts still include it.
  auto hidden = present_containers_list(map_of({container("a", "a", "running")}), {}, s, now);
  ASSERT_TRUE(hidden.empty);
  EXPECT_EQ(hidden.empty->title, "No containers match");
  EXPECT_EQ(hidden.empty->body, "Try another search or filter.");
  EXPECT_TRUE(hidden.empty->clearable);
  EXPECT_EQ(hidden.counts.all, 1u);
  EXPECT_EQ(json::write_compact(json::to_value(hidden.counts)), R"({"all":1,"healthy":0,"running":1,"stopped":0,"unhealthy":0})");
  // The keys are written in alphabetical order, not in the order of the fields: the third value,
  // 3, comes out last as "volumes". Counts that are not known are written as null.
  EXPECT_EQ(json::write_compact(json::to_value(SidebarVM{1, std::nullopt, 3, std::nullopt})),
            R"({"containers":1,"images":null,"networks":null,"volumes":3})");
}

TEST(ContainersList, RowTextKeepsByteOrder) {
  // The closing quote in the searched text keeps "badge" from matching inside "badgeRole".
  auto text = json::write_compact(json::to_value(present_container_row(container("x", "x", "exited"), nullptr, now, false)));
  EXPECT_TRUE(text.starts_with(R"({"actions":[)")) << text;
  EXPECT_LT(text.find("\"badge\""), text.find("\"badgeRole\""));
  EXPECT_LT(text.find("\"exitCode\""), text.find("\"id\""));
}

}  // namespace
}  // namespace pemrow
