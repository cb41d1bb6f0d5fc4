// Golden tables for the presenters: what the pages are shown for given containers, statistics and
// machine states. Containers are read from JSON summaries, the way the engine sends them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "app-windows/model/container_model.h"
#include "app-windows/model/views/sidebar_view.h"
#include "app-windows/present/containers_list.h"
#include "app-windows/present/container_details.h"
#include "app-windows/present/list_area.h"
#include "app-windows/present/panel.h"
#include "app-windows/present/panel_rows.h"
#include "app-windows/present/row_cache.h"
#include "app-windows/present/size_text.h"
#include "app-windows/present/containers_menu_items.h"
#include "app-windows/present/readiness.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

// A fixed instant at noon, so relative texts such as "5m ago" do not depend on when the tests run.
const SysTime now = SysTime(std::chrono::sys_days(std::chrono::year{2026} / 5 / 1).time_since_epoch()) + 12h;

// Reads one summary from JSON and turns it into a model. A parse failure is reported with its
// text, but EXPECT does not leave the function and the result is then dereferenced, so callers
// must pass valid JSON.
ContainerModel model(const std::string& summary_json) {
  auto summary = json::read_text<ContainerSummary>(summary_json);
  EXPECT_TRUE(summary) << summary.error().text;
  return container_from_summary(*summary);
}

// A summary with the given id, name, state and extra members.
ContainerModel container(const std::string& id, const std::string& name, const std::string& state, const std::string& extra = "") {
  // The pieces are joined without escaping, so id, name and state must not contain quotes or
  // backslashes. extra holds one or more complete members without a leading comma; the comma is
  // added here, and left out when extra is empty.
  return model(R"({"Id":")" + id + R"(","Names":["/)" + name + R"("],"Image":"img:)" + name + R"(","State":")" + state +
               "\"" + (extra.empty() ? "" : "," + extra) + "}");
}

// Gives one complete Labels member to pass as extra. The two labels put the container in a project
// and name its service.
std::string compose(const std::string& project, const std::string& service) {
  return R"("Labels":{"com.docker.compose.project":")" + project + R"(","com.docker.compose.service":")" + service + "\"}";
}

// Leaves the object open after ExitCode: the caller appends the code and the closing brace, as in
// ago(300s) + "137}". The time is cut to whole seconds before it is written.
std::string ago(std::chrono::seconds s) {
  auto t = std::chrono::floor<std::chrono::seconds>(now - s);
  return "\"Pemrow\":{\"FinishedAt\":\"" + json::format_rfc3339(t) + "\",\"ExitCode\":";
}

// Keyed by id, so a later model with the same id replaces an earlier one.
ContainerMap map_of(std::initializer_list<ContainerModel> models) {
  ContainerMap map;
  for (const ContainerModel& m : models) map.insert_or_assign(m.id, m);
  return map;
}

// Fills in these three members. Network rates and the memory limit keep their defaults until a
// test sets them.
ContainerStats stats(const std::string& id, std::optional<double> cpu, uint64_t memory) {
  ContainerStats s;
  s.id = id;
  s.cpu = cpu;
  s.memory = memory;
  return s;
}

// Reduces rows to their ids in the order shown, so a sort can be compared with one expected list.
std::vector<std::string> row_ids(const std::vector<ContainerRowVM>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// ---- Container model -------------------------------------------------------------------------

TEST(ContainerModel, NamesPortsTimesAndLabels) {
  // One leading slash is removed, not all of them: "//web" keeps its second. Without a name, the
  // first 12 characters of the id are used.
  EXPECT_EQ(model(R"({"Id":"abc","Names":["/web"]})").name, "web");
  EXPECT_EQ(model(R"({"Id":"abc","Names":["//web"]})").name, "/web");
  EXPECT_EQ(model(R"({"Id":"0123456789abcdef","Names":[]})").name, "0123456789ab");

  // Four entries give two ports. The third repeats the first and is dropped, the second differs in
  // its address and stays, and the last has no public port.
  ContainerModel ports = model(R"({"Id":"p","Ports":[
      {"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":9000,"Type":"tcp"}]})");
  ASSERT_EQ(ports.ports.size(), 2u);
  EXPECT_EQ(ports.ports[0].ip, "0.0.0.0");
  EXPECT_EQ(ports.ports[1].ip, "::");

  // The zero time of year 1 stands for a container that has not started, and text that is not a
  // time gives no start either.
  EXPECT_FALSE(model(R"({"Pemrow":{"StartedAt":"0001-01-01T00:00:00Z"}})").started);
  EXPECT_FALSE(model(R"({"Pemrow":{"StartedAt":"yesterday"}})").started);
  // The offset is folded into UTC, so 10:00 at +02:00 becomes 08:00Z, and all nine digits of the
  // fraction survive.
  auto started = model(R"({"Pemrow":{"StartedAt":"2024-05-01T10:00:00.123456789+02:00"}})").started;
  ASSERT_TRUE(started);
  EXPECT_EQ(json::format_rfc3339(*started), "2024-05-01T08:00:00.123456789Z");

  // Empty labels differ by kind: an empty description counts as none, while an empty project stays
  // present as an empty string.
  ContainerModel labelled = model(R"({"Labels":{"org.opencontainers.image.description":"","com.docker.compose.project":""}})");
  EXPECT_FALSE(labelled.description);
  EXPECT_EQ(labelled.project, "");

  // The state removing maps to unknown, whereas a summary without any state reads as exited.
  EXPECT_EQ(model(R"({"State":"removing"})").state, ContainerState::unknown);
  EXPECT_EQ(model(R"({})").state, ContainerState::exited);

  // The fields are joined with "|" in lower case, so an upper-case image or id is found by a
  // lower-case query. The port in the text is the public one, 8080.
  ContainerModel searched = model(R"({"Id":"ID1","Names":["/web"],"Image":"MyApp:Latest",
      "Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web"},
      "Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}]})");
  EXPECT_EQ(searched.search_text, "web|web|shop|myapp:latest|id1|8080");
}

TEST(ContainerModel, ComposeFileIsTheFirstEntrysFileName) {
  // The label may list several files separated by commas. The first one counts, and both kinds of
  // path separator are understood.
  EXPECT_EQ(compose_file_name(R"(C:\src\shop\compose.yaml,C:\src\shop\compose.override.yaml)"), "compose.yaml");
  EXPECT_EQ(compose_file_name("/home/ann/shop/compose.yml"), "compose.yml");
  EXPECT_EQ(compose_file_name(""), "");
  // A path without a usable file name is returned whole, whether it ends in a separator or its
  // last part is "..".
  EXPECT_EQ(compose_file_name(R"(C:\)"), R"(C:\)");
  EXPECT_EQ(compose_file_name(R"(C:\src\..)"), R"(C:\src\..)");
}

// ---- Containers list -------------------------------------------------------------------------

TEST(ContainersList, SearchRules) {
  ContainerModel web = model(R"({"Id":"abcd1234","Names":["/web"],"Image":"nginx",
      "Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}]})");
  // An id matches by prefix and from four characters on, so abc misses and abcd hits. The joined
  // search text is searched as well, but a match that reaches into the id does not count:
  // nginx|abcd fails, while |8080 touches just the separator after the id and passes.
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

  // Blanks around the query and its case are ignored when matching, yet the view hands the text
  // back as typed. A query of blanks filters nothing out.
  ListSettings settings;
  settings.search = " Web ";
  auto list = present_containers_list(map_of({web}), {}, settings, now);
  EXPECT_EQ(list.other.size(), 1u);
  EXPECT_EQ(list.search, " Web ");
  settings.search = "   ";
  EXPECT_EQ(present_containers_list(map_of({web}), {}, settings, now).other.size(), 1u);
}

// The running filter leaves one of three rows, but the header is worked out from all members: 1 /
// 3 running, a partial dot, and both start and stop on offer. The counts for the whole list ignore
// the filter too.
TEST(ContainersList, GroupHeaderFromAllMembersWhileRowsFollowTheFilter) {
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
  EXPECT_FALSE(g.meta_role);
  EXPECT_EQ(g.actions, (std::vector<std::string>{"group.start", "group.stop", "group.restart", "group.remove"}));
  EXPECT_EQ(list.counts.all, 3u);
  EXPECT_EQ(list.counts.running, 1u);
  EXPECT_EQ(list.counts.stopped, 2u);
}

TEST(ContainersList, GroupHealthMeta) {
  // The id serves as name and service as well. The health member is appended after the Labels
  // member with its own comma.
  auto healthy = [](const char* id, const char* status) {
    return container(id, id, "running", compose("p", id) + R"(,"Health":{"Status":")" + status + "\"}");
  };
  auto meta = [](ContainerMap map) { return present_containers_list(map, {}, {}, now).groups.at(0).meta; };
  // Members that are all healthy give Healthy, one that is still starting gives no text, and a
  // member without a health check does not stand in the way. One unhealthy member outweighs a
  // healthy one and also sets a role. With nothing running the text is Stopped.
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), healthy("b", "healthy")})), "Healthy");
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), healthy("b", "starting")})), std::nullopt);
  EXPECT_EQ(meta(map_of({healthy("a", "healthy"), container("b", "b", "running", compose("p", "b"))})), "Healthy");
  auto unhealthy = present_containers_list(map_of({healthy("a", "unhealthy"), healthy("b", "healthy")}), {}, {}, now).groups.at(0);
  EXPECT_EQ(unhealthy.meta, "1 unhealthy");
  EXPECT_EQ(unhealthy.meta_role, StateRole::unhealthy);
  EXPECT_EQ(meta(map_of({container("a", "a", "exited", compose("p", "a"))})), "Stopped");
}

TEST(ContainersList, Sorts) {
  auto map = map_of({container("1", "b", "exited", R"("Created":300)"), container("2", "a", "running", R"("Created":100)"),
                     container("3", "c", "paused", R"("Created":200)"), container("4", "d", "running", R"("Created":50)")});
  // Only 3 and 4 get statistics, which leaves 1 and 2 to show where containers without a reading
  // are placed.
  LiveStats live;
  live["4"] = stats("4", 0.0, 10);
  live["3"] = stats("3", 50.0, 5);
  auto order = [&](ContainerSort sort) {
    ListSettings s;
    s.sort = sort;
    return row_ids(present_containers_list(map, live, s, now).other);
  };
  // Ids 1 to 4 are named b, a, c and d, so sorting by name puts 2 before 1.
  EXPECT_EQ(order(ContainerSort::name), (std::vector<std::string>{"2", "1", "3", "4"}));
  // Running comes first, then paused, then exited. Between the two running ones the name decides,
  // a before d.
  EXPECT_EQ(order(ContainerSort::status), (std::vector<std::string>{"2", "4", "3", "1"}));
  // Newest first: 300, 200, 100, 50.
  EXPECT_EQ(order(ContainerSort::created), (std::vector<std::string>{"1", "3", "2", "4"}));
  // At 0 % before the containers without statistics (-1), which keep their name order.
  EXPECT_EQ(order(ContainerSort::cpu), (std::vector<std::string>{"3", "4", "2", "1"}));
  // Largest first, 10 before 5, with the containers without statistics last in name order.
  EXPECT_EQ(order(ContainerSort::memory), (std::vector<std::string>{"4", "3", "2", "1"}));
}

TEST(ContainersList, GroupsSortByStatusThenProject) {
  auto map = map_of({container("1", "x1", "exited", compose("alpha", "x")), container("2", "y1", "running", compose("beta", "y")),
                     container("3", "z1", "running", compose("gamma", "z")), container("4", "z2", "exited", compose("gamma", "w"))});
  // By name alone alpha would lead. It has nothing running, so the status sort puts it behind beta
  // and gamma, which each have a running member.
  ListSettings s;
  s.sort = ContainerSort::status;
  auto list = present_containers_list(map, {}, s, now);
  std::vector<std::string> projects;
  for (auto& g : list.groups) projects.push_back(g.project);
  EXPECT_EQ(projects, (std::vector<std::string>{"beta", "gamma", "alpha"}));
}

TEST(ContainersList, Rows) {
  // A finish time 300 s before now reads as 5m ago. The exit code 137 is passed on to the row,
  // while the 0 further down leaves that field empty.
  auto exited137 = container("e1", "job", "exited", ago(300s) + "137}");
  auto row = present_container_row(exited137, nullptr, now, false);
  EXPECT_EQ(row.status, "Exited 5m ago");
  EXPECT_EQ(row.exit_code, 137);
  EXPECT_EQ(row.badge, "Stopped");
  EXPECT_FALSE(row.badge_role);
  EXPECT_TRUE(row.chips.empty());
  // A stopped row has a bare dash for CPU and no memory text. A running row without statistics
  // keeps the unit after the dash and shows a dash for memory as well.
  EXPECT_EQ(row.cpu, "\u2014");
  EXPECT_EQ(row.mem, "");
  EXPECT_EQ(row.actions, (std::vector<std::string>{"container.start", "container.remove"}));

  auto exited0 = present_container_row(container("e2", "job", "exited", ago(300s) + "0}"), nullptr, now, false);
  EXPECT_EQ(exited0.status, "Exited 5m ago");
  EXPECT_FALSE(exited0.exit_code);
  // Without a finish time there is nothing to count from, so the status is the word alone.
  EXPECT_EQ(present_container_row(container("e3", "job", "exited"), nullptr, now, false).status, "Exited");

  auto running = container("r1", "web", "running", R"("Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":81,"PublicPort":8081,"Type":"tcp"},{"PrivatePort":82,"PublicPort":8082,"Type":"tcp"}])");
  auto r = present_container_row(running, nullptr, now, true);
  EXPECT_EQ(r.cpu, "\u2014% CPU");
  EXPECT_EQ(r.mem, "\u2014");
  ASSERT_EQ(r.chips.size(), 1u);
  EXPECT_EQ(r.chips[0].port, "8080\u2009\u2192\u200980");
  // The summary names no address for this port, so bind stays empty and remote is set.
  EXPECT_FALSE(r.chips[0].bind);
  EXPECT_TRUE(r.chips[0].remote);
  EXPECT_EQ(r.more_ports, 2u);
  EXPECT_TRUE(r.selected);
  // No start time is given, so the status has no duration after it.
  EXPECT_EQ(r.status, "Up");
  // 12.345 is cut to one decimal, and 3 * 1048576 bytes read as 3 MB without decimals.
  ContainerStats s = stats("r1", 12.345, 3 * 1048576);
  auto with_stats = present_container_row(running, &s, now, false);
  EXPECT_EQ(with_stats.cpu, "12.3% CPU");
  EXPECT_EQ(with_stats.mem, "3 MB");

  auto oom = present_container_row(container("o", "o", "exited", R"("Pemrow":{"OOMKilled":true,"ExitCode":137})"), nullptr, now, false);
  EXPECT_TRUE(oom.oom);
  // The actions follow the state: a paused container gets unpause and no start, and remove still
  // comes last.
  EXPECT_EQ(present_container_row(container("p", "p", "paused"), nullptr, now, false).actions,
            (std::vector<std::string>{"container.stop", "container.restart", "container.unpause", "container.kill", "container.remove"}));
  EXPECT_EQ(present_container_row(container("q", "q", "restarting"), nullptr, now, false).badge, std::nullopt);
}

// The hub keeps each row's text between publications: after every kind of change, the list
// written from the kept rows is the list presented anew.
TEST(ContainersList, KeptRowsFollowEveryChange) {
  auto started = [](std::chrono::seconds s) {
    return "\"Pemrow\":{\"StartedAt\":\"" + json::format_rfc3339(std::chrono::floor<std::chrono::seconds>(now - s)) + "\"}";
  };
  // The map mixes the kinds of row: one with health, a port and a start time, a plain one in the
  // same project, an exited one with a finish time, and a paused one.
  ContainerMap map = map_of({container("web", "web", "running", compose("shop", "web") + "," + started(30s) + R"(,
                                 "Health":{"Status":"healthy"},"Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}])"),
                             container("db", "db", "running", compose("shop", "db")), container("old", "old", "exited", ago(90s) + "3}"),
                             container("x", "x", "paused")});
  LiveStats live;
  live["web"] = stats("web", 2.5, 3 << 20);
  ListSettings settings;
  SysTime at = now;
  // One cache serves all steps, so each step meets the rows that earlier ones left behind.
  RowCache rows;
  // The steps build on each other, so their order matters. web started 30 s ago: 29 s more make 59
  // s, and one further second makes a full minute. old finished 90 s ago and goes to 119 s and
  // then 120 s, where its text moves from one minute to two.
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
  // The written texts are compared, so an outdated value in any written field of a kept row shows
  // up, and what names the step. The last step sets the locale back to en-US, which the English
  // texts expected by other tests rely on.
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(json::write_compact(present_containers_list(map, live, settings, at, rows)),
              json::write_compact(present_containers_list(map, live, settings, at)))
        << step.what;
  }
}

TEST(ContainersList, EmptyStates) {
  // There are no containers at all, so there is no search or filter to clear.
  auto none = present_containers_list({}, {}, {}, now);
  ASSERT_TRUE(none.empty);
  EXPECT_EQ(none.empty->title, "No containers yet");
  EXPECT_FALSE(none.empty->clearable);
  ListSettings s;
  // A container exists but the search hides it, which gives a different text and sets clearable.
  // The count still includes it.
  s.search = "zzz";
  auto hidden = present_containers_list(map_of({container("a", "a", "running")}), {}, s, now);
  ASSERT_TRUE(hidden.empty);
  EXPECT_EQ(hidden.empty->title, "No containers match");
  EXPECT_EQ(hidden.empty->body, "Try another search or filter.");
  EXPECT_TRUE(hidden.empty->clearable);
  EXPECT_EQ(hidden.counts.all, 1u);
  // The value tree writes members in order of their names, not as the record declares them, and an
  // absent value as null. In the next check SidebarVM is filled as 1, none, 3, none, and the 3
  // comes out last as volumes, behind networks.
  EXPECT_EQ(json::write_compact(json::to_value(hidden.counts)), R"({"all":1,"healthy":0,"running":1,"stopped":0,"unhealthy":0})");
  EXPECT_EQ(json::write_compact(json::to_value(SidebarVM{1, std::nullopt, 3, std::nullopt})),
            R"({"containers":1,"images":null,"networks":null,"volumes":3})");
}

TEST(ContainersList, RowTextKeepsByteOrder) {
  // Names are ordered byte by byte: actions leads, and badge comes before badgeRole because it is
  // a prefix of it.
  auto text = json::write_compact(json::to_value(present_container_row(container("x", "x", "exited"), nullptr, now, false)));
  EXPECT_TRUE(text.starts_with(R"({"actions":[)")) << text;
  EXPECT_LT(text.find("\"badge\""), text.find("\"badgeRole\""));
  EXPECT_LT(text.find("\"exitCode\""), text.find("\"id\""));
}

// ---- Machine status and readiness -----------------------------------------------------------

VmState vm(Phase phase, bool live = false, bool api = false, std::optional<Reason> reason = std::nullopt) {
  VmState v;
  v.state = phase;
  v.live = live;
  v.api_ready = api;
  v.reason = reason;
  return v;
}

// Makes a directory with two small scripts named wsl and wslc the whole of PATH, so the outcome
// does not depend on the programs of the host. The presenters work from the probed presence, so
// every change of PATH is followed by a probe.
class WithWsl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes that run at the same time.
    dir_ = std::filesystem::temp_directory_path() / ("pemrow-wsl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* name : {"wsl", "wslc"}) std::ofstream(dir_ / name) << "#!/bin/sh\n";
    // A null from getenv cannot be turned into a string, so an unset PATH is kept as an empty one.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
    probe_wsl_presence();
  }
  void TearDown() override {
    // PATH goes back before the probe, so the presence recorded for later tests is that of the
    // host again.
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    probe_wsl_presence();
  }
  std::filesystem::path dir_;
  std::string old_path_;
};

using ListArea = WithWsl;

// Both programs are found here, so a missing WSL does not cover the phase views. The flag matters
// for a live machine that is not ready: false gives connecting, true the view of its phase.
TEST_F(ListArea, PhaseViews) {
  EXPECT_FALSE(present_list_area(vm(Phase::running, true, true), false));
  // A running phase without a ready API is not enough for the list and reads as starting.
  EXPECT_EQ(present_list_area(vm(Phase::running), true)->kind, "starting");
  EXPECT_EQ(present_list_area(vm(Phase::starting, true, false), false)->kind, "connecting");
  EXPECT_EQ(present_list_area(vm(Phase::starting, true, false), true)->kind, "starting");
  EXPECT_EQ(present_list_area(vm(Phase::stopping), true)->title, "Stopping…");
  auto forced = present_list_area(vm(Phase::stopped, false, false, Reason{"shutdown_forced", "x"}), true);
  EXPECT_EQ(forced->title, "Containers are stopped");
  EXPECT_EQ(forced->body, "The last stop did not finish in time and was forced.");
  EXPECT_EQ(forced->actions, std::vector<std::string>{"vm.start"});
  // The code shutdown_forced is what brings a body. The message of a stop reason is not shown, as
  // the "x" here proves.
  EXPECT_EQ(present_list_area(vm(Phase::stopped, false, false, Reason{"other", "x"}), true)->body, "");
  auto failed = present_list_area(vm(Phase::failed), true);
  EXPECT_EQ(failed->kind, "failed");
  EXPECT_EQ(failed->body, "");
  // An unknown phase is presented in the same way as stopped.
  EXPECT_EQ(present_list_area(vm(Phase::unknown), true)->kind, "stopped");
}

TEST_F(ListArea, ReadinessProblems) {
  // old has the first flag set and the second not, which is reported as outdated rather than
  // missing.
  WslPresence both{true, true}, none{false, false}, old{true, false};
  // A ready API, or a live supervisor in the next check, outweighs missing programs. With neither,
  // the third check reports the problem.
  EXPECT_FALSE(readiness_problem(vm(Phase::running, false, true), none));
  EXPECT_FALSE(readiness_problem(vm(Phase::starting, true), none));
  EXPECT_EQ(readiness_problem(vm(Phase::starting), none), ReadinessProblem::wsl_missing);
  // The presence is weighed before the reason: the same code gives session_failed in the table
  // below, where both programs are present.
  EXPECT_EQ(readiness_problem(vm(Phase::failed, false, false, Reason{"session_exists", ""}), old), ReadinessProblem::wsl_outdated);
  // The codes must match exactly. "Session_exists" and "session_exists " with a trailing blank
  // both end in the general problem, as does not_initialized, which has no problem of its own.
  struct Case {
    const char* code;
    ReadinessProblem problem;
  } codes[] = {{"session_exists", ReadinessProblem::session_failed},
               {"session_create_failed", ReadinessProblem::session_failed},
               {"wslc_sdk_missing", ReadinessProblem::pemrow_damaged},
               {"wslc_sdk_outdated", ReadinessProblem::pemrow_damaged},
               {"wslc_components_missing", ReadinessProblem::components_missing},
               {"Session_exists", ReadinessProblem::failed},
               {"session_exists ", ReadinessProblem::failed},
               {"not_initialized", ReadinessProblem::failed}};
  for (const Case& c : codes) {
    EXPECT_EQ(readiness_problem(vm(Phase::failed, false, false, Reason{c.code, "m"}), both), c.problem) << c.code;
  }
  // The general problem shows the message of the reason itself and offers a start as well as
  // troubleshooting.
  auto failed = readiness_view(ReadinessProblem::failed, vm(Phase::failed, false, false, Reason{"x", "the reason"}));
  EXPECT_EQ(failed.body, "the reason");
  EXPECT_EQ(failed.actions, (std::vector<std::string>{"vm.start", "troubleshoot"}));

  auto banner = engine_banners(vm(Phase::failed, false, false, Reason{"not_initialized", ""}), both);
  ASSERT_EQ(banner.size(), 1u);
  EXPECT_EQ(banner[0].severity, Severity::error);
  EXPECT_EQ(banner[0].action->action, "troubleshoot");
  VmState engine_down = vm(Phase::running, true, true);
  // engine_failed stands apart from the phase. The machine runs and its API is ready, yet there is
  // a banner; without this member the same state has none.
  engine_down.engine_failed = Reason{"x", "y"};
  EXPECT_EQ(engine_banners(engine_down, both).size(), 1u);
  EXPECT_TRUE(engine_banners(vm(Phase::running, true, true), both).empty());

  // The readiness problem wins over every phase view; the presence comes from PATH.
  setenv("PATH", "/nonexistent", 1);
  // A changed PATH has no effect until the next probe. TearDown puts back the PATH saved in SetUp,
  // so the value set here does not outlast the test.
  probe_wsl_presence();
  EXPECT_EQ(present_list_area(vm(Phase::stopped), true)->kind, "wsl_missing");
}

// ---- Tray panel ------------------------------------------------------------------------------

using Panel = WithWsl;

// A state in which the panel can be used: a running, live machine with a ready API. An empty map
// still counts as a held list, which is not the same as having no list.
HubState usable_state(ContainerMap map) {
  HubState s;
  s.vm = vm(Phase::running, true, true);
  s.containers = std::move(map);
  return s;
}

// Without expansion, five rows are shared by all groups of the panel.
TEST_F(Panel, RowBudget) {
  ContainerMap seven;
  for (int i = 0; i < 7; ++i) {
    std::string id = "c" + std::to_string(i);
    seven.insert_or_assign(id, container(id, id, "running", compose("p", id)));
  }
  HubState s = usable_state(seven);
  PanelVM p = present_panel(s, {});
  ASSERT_EQ(p.running.groups.size(), 1u);
  EXPECT_EQ(p.running.groups[0].rows.size(), 5u);
  // 7/7 counts members, not rows. Five are listed, and more holds the other two.
  EXPECT_EQ(p.running.groups[0].count, "7/7");
  EXPECT_EQ(p.running.count, 7u);
  EXPECT_EQ(p.running.more, 2u);
  s.panel_expanded = true;
  p = present_panel(s, {});
  EXPECT_EQ(p.running.groups[0].rows.size(), 7u);
  EXPECT_EQ(p.running.more, 0u);

  // Projects of three, two and one: the third group is not listed at all.
  ContainerMap three_two_one;
  for (auto [project, n] : {std::pair{"a", 3}, {"b", 2}, {"c", 1}}) {
    for (int i = 0; i < n; ++i) {
      std::string id = std::string(project) + std::to_string(i);
      three_two_one.insert_or_assign(id, container(id, id, "running", compose(project, id)));
    }
  }
  // Groups a and b take 3 + 2 rows and use up the budget, so c gets no heading and its one
  // container is counted in more. The header is counted apart from the budget and still gives 3
  // projects and 6 running.
  p = present_panel(usable_state(three_two_one), {});
  ASSERT_EQ(p.running.groups.size(), 2u);
  EXPECT_EQ(p.running.groups[1].rows.size(), 2u);
  EXPECT_EQ(p.running.more, 1u);
  EXPECT_EQ(p.header.projects, "3 projects");
  EXPECT_EQ(p.header.running, "6 running");

  // Three in a project and three without one: 3 rows, then "Other" with 2.
  ContainerMap mixed;
  for (int i = 0; i < 3; ++i) {
    std::string a = "p" + std::to_string(i), b = "o" + std::to_string(i);
    mixed.insert_or_assign(a, container(a, a, "running", compose("proj", a)));
    // o2 is paused and counts as live all the same. The project takes three of the five rows,
    // which leaves two for the three containers without a project, and 6 - 5 = 1 for more.
    mixed.insert_or_assign(b, container(b, b, i == 2 ? "paused" : "running"));
  }
  // Being exited, it adds to the total but not to the live members: 3/4.
  mixed.insert_or_assign("x", container("x", "x", "exited", compose("proj", "x")));
  p = present_panel(usable_state(mixed), {});
  ASSERT_EQ(p.running.groups.size(), 2u);
  EXPECT_EQ(p.running.groups[0].count, "3/4");
  EXPECT_EQ(p.running.groups[1].title, "Other");
  // "Other" is a translated title rather than a project name, so project stays empty and there is
  // no count text.
  EXPECT_FALSE(p.running.groups[1].project);
  EXPECT_EQ(p.running.groups[1].count, "");
  EXPECT_EQ(p.running.groups[1].rows.size(), 2u);
  EXPECT_EQ(p.running.more, 1u);
}

TEST_F(Panel, NotUsableAndQuickActions) {
  // A default state holds no list and is presented as stopped, so the header has a label and a
  // start in place of the counts.
  HubState stopped;
  PanelVM p = present_panel(stopped, {});
  EXPECT_FALSE(p.tiles);
  EXPECT_EQ(p.header.dot, StateRole::stopped);
  EXPECT_EQ(p.header.label, "Containers are stopped");
  EXPECT_TRUE(p.header.start);
  EXPECT_FALSE(p.header.running);
  // While no update is ready the stop action is at index 1. With the update entry in front it is
  // at index 2, where it is checked below.
  EXPECT_FALSE(p.quick_actions[1].enabled);
  EXPECT_EQ(p.quick_actions.size(), 3u);
  EXPECT_EQ(p.quit.shortcut, "Ctrl Q");

  HubState ready = usable_state({});
  ready.update_ready = true;
  p = present_panel(ready, {});
  ASSERT_EQ(p.quick_actions.size(), 4u);
  EXPECT_EQ(p.quick_actions[0].action, "app.install-update");
  EXPECT_FALSE(p.quick_actions[0].shortcut);
  EXPECT_TRUE(p.quick_actions[2].enabled);
  ASSERT_TRUE(p.tiles);
  // No sample is set, so CPU and network show a dash, whereas memory falls back to 0 bytes.
  EXPECT_EQ((*p.tiles)[0].value, "\u2014");
  EXPECT_EQ((*p.tiles)[1].value, "0 bytes");
  EXPECT_EQ((*p.tiles)[2].value, "\u2014");
  // A memory ring without readings still has a scale: 64 * 1024 * 1024 = 67108864 bytes.
  EXPECT_EQ((*p.tiles)[1].ring.scale_max, 67108864.0);

  HubState starting = usable_state({});
  // Live, not ready and without a list gives connecting; with a list still held the same machine
  // would read as starting. The phase is running, but the dot is partial and pulses until the list
  // can be shown.
  starting.vm = vm(Phase::running, true, false);
  starting.containers.reset();
  p = present_panel(starting, {});
  EXPECT_EQ(p.header.dot, StateRole::partial);
  EXPECT_TRUE(p.header.pulsing);
  EXPECT_EQ(p.header.label, "Connecting…");
}

TEST(PanelRows, Rows) {
  ContainerModel m = container("r", "web", "running");
  // Null statistics are allowed. CPU keeps its percent sign after the dash, while memory and
  // network show the dash alone.
  PanelRowVM bare = present_panel_running_row(m, nullptr);
  EXPECT_EQ(bare.cpu, "\u2014%");
  EXPECT_EQ(bare.mem, "\u2014");
  EXPECT_EQ(bare.net, "\u2014");
  EXPECT_FALSE(bare.net_tooltip);
  ContainerStats s = stats("r", 12.5, 2048);
  // With 2048 in and 1024 out, the row shows the sum, 3072, and an arrow for the larger direction,
  // down. The tooltip gives the two rates separately.
  s.net_rx_rate = 2048;
  s.net_tx_rate = 1024;
  PanelRowVM row = present_panel_running_row(m, &s);
  EXPECT_EQ(row.cpu, "12.5%");
  EXPECT_EQ(row.net, "\u2193 " + i18n::format_rate(3072));
  EXPECT_EQ(row.net_tooltip, "\u2193 " + i18n::format_rate(2048) + " in, \u2191 " + i18n::format_rate(1024) + " out");
  // Now the outgoing rate is larger and turns the arrow up, although the sum of 10 is too small to
  // show as more than 0 KB/s.
  s.net_rx_rate = 0;
  s.net_tx_rate = 10;
  EXPECT_EQ(present_panel_running_row(m, &s).net, "\u2191 0 KB/s");
  // A single missing rate is enough to lose the figure; the other is not shown alone.
  s.net_tx_rate.reset();
  EXPECT_EQ(present_panel_running_row(m, &s).net, "\u2014");
}

TEST(SizeText, Boundaries) {
  EXPECT_EQ(size_text(0), "0 bytes");
  EXPECT_EQ(size_text(1023), "1023 bytes");
  EXPECT_EQ(size_text(1024), "1 KB");
  // One byte short of a megabyte is still written in KB and rounds up to 1024, so the unit is
  // chosen before the number is rounded.
  EXPECT_EQ(size_text(1048575), "1024 KB");
  EXPECT_EQ(size_text(1048576), "1 MB");
  // GB and TB are written with one decimal, unlike the KB and MB above.
  EXPECT_EQ(size_text(3ull << 30), "3.0 GB");
  EXPECT_EQ(size_text(5ull << 40), "5.0 TB");
}

// ---- Inspector -------------------------------------------------------------------------------

const InspectorCardVM& card(const std::vector<InspectorCardVM>& cards, CardKind kind) {
  // The number of the kind is used as the index, so the cards must stand in the order of CardKind
  // with none left out. The result refers into cards: when that is a temporary, it has to be used
  // or copied within the same statement.
  return cards.at(static_cast<size_t>(kind));
}

TEST(Inspector, StoppedContainer) {
  ContainerModel m = container("s", "db", "exited");
  InspectorHeaderVM h = present_inspector_header(m);
  // An action that does not fit the state is kept as a disabled button rather than removed, so
  // kill is still there at index 1.
  EXPECT_EQ(h.buttons[0].action, "container.start");
  EXPECT_TRUE(h.buttons[0].enabled);
  EXPECT_EQ(h.buttons[1].action, "container.kill");
  EXPECT_FALSE(h.buttons[1].enabled);
  EXPECT_TRUE(h.open.empty());
  // Null is allowed for both the inspect document and the statistics. All eleven cards are still
  // returned, with a dash where the value is not known.
  auto cards = present_inspector_cards(m, nullptr, nullptr, 0, now);
  ASSERT_EQ(cards.size(), 11u);
  EXPECT_EQ(card(cards, CardKind::health).value, "\u2014");
  EXPECT_EQ(card(cards, CardKind::ports).value, "No published ports while stopped");
  EXPECT_EQ(card(cards, CardKind::usage).value, "\u2014% CPU");
  EXPECT_EQ(card(cards, CardKind::usage).detail, "\u2014");
  EXPECT_EQ(card(cards, CardKind::environment).value, "\u2014");
  EXPECT_EQ(card(cards, CardKind::restart).value, "\u2014");
  EXPECT_FALSE(card(cards, CardKind::health).detail);

  // Every card writes all seventeen members; one without ports has "chips":null.
  auto text = json::write_compact(json::to_value(card(cards, CardKind::identity)));
  EXPECT_NE(text.find("\"chips\":null"), std::string::npos);
  EXPECT_EQ(json::to_value(card(cards, CardKind::identity)).size(), 17u);
}

TEST(Inspector, RunningWithPortsAndHealth) {
  ContainerModel m = container("r", "web", "running", R"("Health":{"Status":"starting"},"Ports":[
      {"PrivatePort":3000,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":1,"PublicPort":1,"Type":"tcp"},
      {"PrivatePort":2,"PublicPort":2,"Type":"tcp"},{"PrivatePort":3,"PublicPort":3,"Type":"tcp"},
      {"PrivatePort":4,"PublicPort":4,"Type":"tcp"}])");
  // Five ports are published, but just one of them gives an address to open.
  EXPECT_EQ(present_inspector_header(m).open, std::vector<std::string>{"http://localhost:8080"});
  auto inspect = nlohmann::json::parse(R"({"State":{"Health":{"FailingStreak":0}}})");
  auto cards = present_inspector_cards(m, &inspect, nullptr, 3, now);
  const auto& ports = card(cards, CardKind::ports);
  // Three of the five ports become chips, and the other two appear both as a number and in the
  // text. The copy text is that of the first port.
  EXPECT_EQ(ports.chips->size(), 3u);
  EXPECT_EQ(ports.more, 2u);
  EXPECT_EQ(ports.detail, "+2 more");
  EXPECT_EQ(ports.copy, "localhost:8080");
  // While the check is starting, a failing streak of 0 reads as waiting for a result. The streak
  // of 2 further down is reported as a number of failures instead.
  EXPECT_EQ(card(cards, CardKind::health).detail, "Waiting for the first check");
  EXPECT_EQ(card(cards, CardKind::health).role, StateRole::partial);
  // The sample count is the 3 passed in as the fourth argument, although no statistics were given.
  EXPECT_EQ(card(cards, CardKind::usage).samples, 3u);
  inspect = nlohmann::json::parse(R"({"State":{"Health":{"FailingStreak":2}}})");
  EXPECT_EQ(card(present_inspector_cards(m, &inspect, nullptr, 0, now), CardKind::health).detail, "Failed 2 checks in a row");
}

TEST(Inspector, ImageRestartEnvironmentMounts) {
  ContainerModel m = container("x", "x", "running", R"("ImageID":"sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")");
  // Parses a document, presents the cards with it and returns the text of the restart card. The
  // return type is a plain value, so the text is copied out before the temporary cards go.
  auto policy = [&](const char* host_config) {
    auto doc = nlohmann::json::parse(host_config);
    return card(present_inspector_cards(m, &doc, nullptr, 0, now), CardKind::restart).value;
  };
  // The digest is cut to 12 characters followed by an ellipsis. The shorter id below is shown
  // whole and gains the sha256: prefix that it lacks.
  EXPECT_EQ(card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::image).detail, "sha256:0123456789ab\u2026");
  m.image_id = "abcde";
  EXPECT_EQ(card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::image).detail, "sha256:abcde");
  // A retry count of 0 sets no limit and is left out, while 3 is added after a colon. Both "no"
  // and a document without a policy read as Never, and "always" is passed on unchanged.
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":0}}})"), "on-failure");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":3}}})"), "on-failure:3");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"no"}}})"), "Never");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"always"}}})"), "always");
  EXPECT_EQ(policy(R"({})"), "Never");

  // The value of PATH is replaced by bullets and its name kept. DEBUG has no value to mask and
  // stays as it is, and the number 5 is skipped because it is not a string.
  auto env = nlohmann::json::parse(R"({"Config":{"Env":["PATH=/usr/bin","DEBUG",5]}})");
  // This has to be a copy: card returns a reference into the temporary vector, which is gone once
  // the statement ends.
  const auto environment = card(present_inspector_cards(m, &env, nullptr, 0, now), CardKind::environment);
  EXPECT_EQ(*environment.lines, (std::vector<std::string>{"PATH=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", "DEBUG"}));
  // This container has no compose labels and can be recreated. The compose container in the next
  // test gets a command instead, with recreate false.
  EXPECT_EQ(environment.recreate, true);

  std::vector<Mount> mounts(3);
  mounts[0].type = "bind";
  mounts[0].source = "/home/ann/shop/data";
  mounts[0].destination = "/data";
  mounts[1] = mounts[0];
  mounts[1].rw = false;
  mounts[2].type = "volume";
  mounts[2].name = "pgdata";
  mounts[2].destination = "/var/lib/postgresql";
  // A bind source inside the given folder is written relative to it, so /home/ann/shop/data
  // becomes ./data. The second mount differs from the first in being read-only, which adds (ro),
  // and a volume is shown by its name.
  EXPECT_EQ(present_mount_rows(mounts, std::string("/home/ann/shop")),
            (std::vector<std::string>{"/data \u2192 ./data", "/data \u2192 ./data (ro)", "/var/lib/postgresql \u2192 pgdata"}));
}

TEST(Inspector, ComposeCommandRunsOnlyItself) {
  // Plain words stay unquoted. Other text goes into single quotes, and a quote inside it closes
  // the string, adds an escaped quote and opens it again, which is how a'b gets its form in the
  // next check.
  EXPECT_EQ(compose_up_command("shop", "web"), "docker compose -p shop up -d web");
  // A label may hold anything; pasted into a shell, the command must run nothing else.
  EXPECT_EQ(compose_up_command("x; rm -rf ~", "a'b"), R"(docker compose -p 'x; rm -rf ~' up -d 'a'\''b')");
  // The project label contains a command substitution. Single quotes keep a shell from running it,
  // so it stays a literal project name.
  ContainerModel m = container("c", "shop-web-1", "running", compose("shop$(id)", "web"));
  auto env = card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::environment);
  EXPECT_EQ(env.command, "docker compose -p 'shop$(id)' up -d web");
  EXPECT_EQ(env.recreate, false);
}

TEST(Inspector, Stats) {
  ContainerModel m = container("c", "c", "running");
  StatsHistory h = stats_history_new();
  // An empty history still yields all four charts, with a dash for their figures and no detail
  // where a limit would stand.
  StatsVM empty = present_inspector_stats(m, h);
  ASSERT_EQ(empty.charts.size(), 4u);
  EXPECT_EQ(empty.charts[0].text, "\u2014%");
  EXPECT_EQ(empty.charts[2].text, "\u2014");
  EXPECT_FALSE(empty.charts[1].detail);
  ContainerStats s = stats("c", 5.0, 1024);
  s.memory_limit = 2048;
  s.net_rx_rate = 4096;
  s.net_tx_rate = 2048;
  stats_history_push(h, s);
  StatsVM full = present_inspector_stats(m, h);
  // The detail of the memory chart comes from the limit of 2048, not from the 1024 in use.
  EXPECT_EQ(full.charts[1].detail, "of 2 KB");
  // The network detail keeps the two directions apart, each with its own arrow and rate.
  EXPECT_EQ(full.charts[2].detail, "\u2193 " + i18n::format_rate(4096) + "  \u2191 " + i18n::format_rate(2048));
  // The pushed sample has no reading for the fourth chart, so its text is still a dash.
  EXPECT_EQ(full.charts[3].text, "\u2014");
  EXPECT_TRUE(json::write_compact(json::to_value(full)).starts_with(R"({"charts":[{"detail":)"));
}

// ---- Written order -------------------------------------------------------------------------------

template <class T>
void same_as_value_tree(const T& view) {
  // A view can be written directly or by way of a value tree, and both must give the same text.
  // The tree orders members by name, so the direct writer has to follow that order too.
  EXPECT_EQ(json::write_compact(view), json::write_compact(json::to_value(view)));
}

// Runs the comparison over the list, panel, inspector, list area and sidebar, with data that
// includes fractions, large numbers, absent values and empty views.
TEST_F(Panel, ViewTextsEqualTheirValueTrees) {
  auto map = map_of({container("a1", "web", "running", compose("shop", "web") + R"(,"Health":{"Status":"healthy"},
                         "Ports":[{"IP":"127.0.0.1","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}])"),
                     container("a2", "db", "exited", ago(90s) + "3}"), container("a3", "x", "paused")});
  LiveStats live;
  live["a1"] = stats("a1", 12.25, 3 << 20);
  live["a1"].net_rx_rate = 1.5e6;
  live["a1"].net_tx_rate = 0.1;
  ListSettings settings;
  settings.selection = "a1";
  same_as_value_tree(present_containers_list(map, live, settings, now));
  same_as_value_tree(present_containers_list({}, {}, settings, now));
  // The cache is still empty here, so this covers the call that fills it. The two lists are
  // compared through their value trees, while KeptRowsFollowEveryChange compares the directly
  // written texts.
  RowCache rows;
  EXPECT_EQ(json::write_compact(json::to_value(present_containers_list(map, live, settings, now, rows))),
            json::write_compact(json::to_value(present_containers_list(map, live, settings, now))));
  HubState s = usable_state(map);
  s.live_stats = live;
  // The rings get a fraction, a gap and a very large number, each of which has its own written
  // form.
  s.machine_rings.cpu.push(33.3333);
  s.machine_rings.cpu.push(std::nullopt);
  s.machine_rings.memory.push(1e15);
  s.machine_sample = MachineSample{12.5, 4096, std::nullopt};
  // Banners are passed in as an argument, so they can be made from another machine state than the
  // one in the panel: here one with a reason and no WSL programs.
  same_as_value_tree(present_panel(s, engine_banners(vm(Phase::running, true, true, Reason{"x", "y"}), {false, false})));
  same_as_value_tree(present_panel(HubState{}, {}));
  const ContainerModel& m = map.at("a1");
  StatsHistory h = stats_history_new();
  stats_history_push(h, live["a1"]);
  auto inspect = nlohmann::json::parse(R"({"Config":{"Env":["A=1"]},"HostConfig":{"RestartPolicy":{"Name":"always"}}})");
  auto cards = present_inspector_cards(m, &inspect, &live["a1"], 1, now);
  // The sync member is set by hand on the card at index 7, so that raw JSON with an empty list and
  // nulls is written as part of a card.
  cards[7].sync = nlohmann::json::parse(R"({"lines":[],"polling":null,"git":null})");
  same_as_value_tree(InspectorVM{m.id, present_inspector_header(m), OverviewVM{cards}, present_inspector_stats(m, h)});
  same_as_value_tree(present_list_area(vm(Phase::failed, false, false, Reason{"a", "b"}), true));
  same_as_value_tree(SidebarVM{3, std::nullopt, 1, 2});
}

// ---- Menus -----------------------------------------------------------------------------------

TEST(ContainersMenus, WebUrlAndRowEntries) {
  ContainerModel web = container("w", "web", "running", R"("Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":443,"PublicPort":8443,"Type":"tcp"}])");
  // The port published for 80 gives the address, and the open entry for it comes before the copy
  // entry. The third entry has no id and marks a break.
  EXPECT_EQ(web_url(web), "http://localhost:8080");
  auto items = row_menu_items(web);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0].id, "open|http://localhost:8080");
  EXPECT_EQ(items[1].id, "copy|localhost:8080");
  EXPECT_FALSE(items[2].id);

  ContainerModel pg = container("p", "pg", "running", R"("Ports":[{"PrivatePort":5432,"PublicPort":5432,"Type":"tcp"}])");
  // A published port alone does not make a web address. Without one the open entry is left out and
  // the copy entry comes first.
  EXPECT_FALSE(web_url(pg));
  EXPECT_EQ(row_menu_items(pg)[0].id, "copy|localhost:5432");

  ContainerModel stopped = container("s", "s", "exited", compose("p", "svc"));
  std::vector<std::optional<std::string>> ids;
  for (auto& e : row_menu_items(stopped)) ids.push_back(e.id);
  // An id is the action and its operands joined with "|". The two copy ids are equal because the
  // fixture's id and name are both s.
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"act|container.start|s", std::nullopt, "remove|s", std::nullopt,
                                                           "copy|s", "copy|s"}));
  // Without compose labels there is an edit entry at index 1, where the compose member above has a
  // break.
  EXPECT_EQ(row_menu_items(container("n", "n", "exited"))[1].id, "edit|n");

  // Two actions give three entries, because one without an id sets removal apart from restart. The
  // id for removal carries the project name as its operand.
  auto group = group_menu_items("shop", {"group.restart", "group.remove"});
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(group[0].label, "Restart");
  EXPECT_FALSE(group[1].id);
  EXPECT_EQ(group[2].id, "remove-group|shop");
  EXPECT_EQ(group[2].label, "Remove…");
}

}  // namespace
}  // namespace pemrow
