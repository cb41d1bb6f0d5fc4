/*
 * Drives the ports page's view code with hand-built container list items, from raw JSON through
 * ResourceContainer to the finished view. The helpers at the top build Docker-style items and
 * Compose labels, parse them and pull row ids out of a result. The first tests cover where a port
 * links and whether a click opens or copies it. Later ones feed whole lists to ports_page_view,
 * checking order, counts, filters and repository grouping, and the last covers the row menu. No
 * engine is needed, and the repository lookups are passed in as a ready-made map.
 */
#include "app-windows/resources/ports_page.h"

#include <gtest/gtest.h>

namespace pemrow::resources {
namespace {

// Chip labels put a thin space (U+2009) on each side of the arrow. An ordinary space would look
// nearly the same in a failure message and still not compare equal.
const std::string arrow = "\u2009\u2192\u2009";

// A container list item: id, name, state, ports as [ip, private, public, type], labels.
nlohmann::json item(std::string id, std::string state, nlohmann::json ports, nlohmann::json labels = nlohmann::json::object(),
                    std::string image = "docker.io/library/nginx:1") {
  // Starts as an array, not a null value, so a container without ports still carries "Ports": [].
  // A caller passing {} for the ports gives null, over which the loop runs zero times.
  nlohmann::json list_ports = nlohmann::json::array();
  for (const auto& p : ports) {
    nlohmann::json port = {{"PrivatePort", p[1]}, {"PublicPort", p[2]}, {"Type", p[3]}};
    // A null address leaves the IP member out altogether instead of sending it as null, which is
    // how a test describes a port without a bind address.
    if (!p[0].is_null()) port["IP"] = p[0];
    list_ports.push_back(port);
  }
  // The name gets a leading slash, as in Docker's own list replies. The tests expect it gone: id
  // "c" is shown as "c-name".
  return {{"Id", id}, {"Names", {"/" + id + "-name"}}, {"Image", image}, {"State", state},
          {"Ports", list_ports}, {"Labels", labels}};
}

// Keeps the order of the items, so a test can list them out of order and see the view sort them.
// Each item has to be readable, because the parse result is dereferenced directly.
std::vector<ResourceContainer> records(const std::vector<nlohmann::json>& items) {
  std::vector<ResourceContainer> out;
  for (const auto& element : items) out.push_back(*ResourceContainer::from_value(element));
  return out;
}

nlohmann::json compose(std::string project, std::string service, std::string folder = "") {
  nlohmann::json labels = {{"com.docker.compose.project", project}, {"com.docker.compose.service", service}};
  // Without a folder the label is absent, not empty. The folder is the key the repository test
  // uses to find a container's checkout.
  if (!folder.empty()) labels["com.docker.compose.project.working_dir"] = folder;
  return labels;
}

std::vector<std::string> row_ids(const nlohmann::json& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  return ids;
}

TEST(PortsPage, LinksTakeOnlyIpLiteralsOtherMachinesReach) {
  struct Case {
    std::optional<std::string> address;
    std::string host;
  } cases[] = {
      {std::nullopt, "localhost"},
      {"", "localhost"},
      {"0.0.0.0", "localhost"},
      {"::", "localhost"},
      {"127.0.0.1", "localhost"},
      {"::1", "localhost"},
      {"::FFFF:127.0.0.1", "localhost"},
      {"192.168.1.20", "192.168.1.20"},
      {"fe80::1", "[fe80::1]"},
      {"2001:db8::8:1", "[2001:db8::8:1]"},
      // The engine's text is not trusted to be an address.
      {"fe80::1%eth0", "localhost"},
      {"10.0.0.1/@evil.example", "localhost"},
      {"evil.example", "localhost"},
      {"10.0.0.1:80@evil.example", "localhost"},
      {" 10.0.0.1", "localhost"},
      {"10.1", "localhost"},
      {"[fe80::1]", "localhost"},
  };
  // The "(none)" label tells the absent address from the empty one when a case fails.
  for (const auto& c : cases) EXPECT_EQ(port_link_host(c.address), c.host) << c.address.value_or("(none)");
}

TEST(PortsPage, WebPortsOpenAndOtherPortsCopy) {
  struct Case {
    PublishedPort port;
    PortClick click;
  } cases[] = {
      {{"tcp", "0.0.0.0", 80, 8080}, {PortClick::open, "http://localhost:8080"}},
      {{"tcp", "127.0.0.1", 5173, 5173}, {PortClick::open, "http://localhost:5173"}},
      {{"tcp", "192.168.1.20", 8080, 8080}, {PortClick::open, "http://192.168.1.20:8080"}},
      {{"tcp", "fe80::1", 3000, 3001}, {PortClick::open, "http://[fe80::1]:3001"}},
      {{"tcp", std::nullopt, 443, 8443}, {PortClick::open, "https://localhost:8443"}},
      {{"tcp", "10.0.0.1/@evil.example", 8443, 443}, {PortClick::open, "https://localhost:443"}},
      {{"udp", "0.0.0.0", 80, 8081}, {PortClick::copy, "localhost:8081"}},
      {{"tcp", "0.0.0.0", 9000, 9000}, {PortClick::copy, "localhost:9000"}},
      {{"TCP", "0.0.0.0", 80, 80}, {PortClick::copy, "localhost:80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(port_click(c.port), c.click) << c.port.private_port << "/" << c.port.type;
}

TEST(PortsPage, RowsAndChips) {
  // Five containers go in and three come out: "stopped" has a published port but has exited, and
  // "unpublished" runs without ports. The paused one stays.
  auto containers = records({
      // Three ports, the exposed one last: its chip comes first by host port, so "more" is local.
      item("a", "running",
           {{"127.0.0.1", 9000, 9000, "tcp"}, {"127.0.0.1", 80, 8080, "tcp"}, {nullptr, 53, 5353, "udp"}},
           compose("shop", "web")),
      item("b", "paused", {{"127.0.0.1", 80, 7000, "tcp"}}, compose("shop", "b-name")),
      item("c", "running", {{"0.0.0.0", 5432, 5432, "tcp"}}, nlohmann::json::object(), "postgres:16"),
      item("stopped", "exited", {{"0.0.0.0", 80, 80, "tcp"}}),
      item("unpublished", "running", {}),
  });
  auto view = ports_page_view(containers, {}, PortsSettings{.selected = "c"});
  ASSERT_EQ(view["groups"].size(), 1u);
  const auto& group = view["groups"][0];
  EXPECT_EQ(group["id"], "containers");
  EXPECT_EQ(group["count"], "3 containers");
  // The exposed ones are a, through its udp port without an address, and c on 0.0.0.0. A container
  // counts once however many ports it has, and b listens on loopback alone.
  EXPECT_EQ(group["exposed"], "2 exposed");
  // By the lowest host port of each: a (5353), c (5432), b (7000).
  EXPECT_EQ(row_ids(group["rows"]), (std::vector<std::string>{"a", "c", "b"}));
  const auto& c = group["rows"][1];
  // Without Compose labels the title falls back to the container's name and the subtitle to its
  // image.
  EXPECT_EQ(c["title"], "c-name");
  EXPECT_EQ(c["subtitle"], "postgres:16");
  EXPECT_EQ(c["compact_line"], "Running \u00B7 postgres:16");
  EXPECT_EQ(c["selected"], true);
  EXPECT_EQ(c["chips"][0]["click"], (nlohmann::json{{"kind", "copy"}, {"value", "localhost:5432"}}));
  EXPECT_EQ(c["chips"][0]["help"], "Copy localhost:5432");
  EXPECT_TRUE(c["more"].is_null());

  const auto& a = group["rows"][0];
  // With Compose labels the service becomes the title, and the container's name moves to the
  // subtitle ahead of the project.
  EXPECT_EQ(a["title"], "web");
  EXPECT_EQ(a["subtitle"], "a-name \u00B7 shop");
  ASSERT_EQ(a["chips"].size(), 3u);
  // The chips are sorted by host port, 5353, 8080, 9000, although the item lists 9000 first. The
  // protocol is spelled out for udp and left off for tcp.
  EXPECT_EQ(a["chips"][0]["port"], "5353" + arrow + "53/udp");
  EXPECT_EQ(a["chips"][0]["bind"], "0.0.0.0");
  EXPECT_EQ(a["chips"][0]["remote"], true);
  EXPECT_EQ(a["chips"][1]["port"], "8080" + arrow + "80");
  EXPECT_EQ(a["chips"][1]["help"], "Open http://localhost:8080");
  // The first of the three chips stands for itself and the other two fold into "+2". more_remote
  // looks at the folded ones, both on loopback, while remote covers the whole row, so the two
  // flags differ here.
  EXPECT_EQ(a["more"], "+2");
  EXPECT_EQ(a["more_help"], "8080" + arrow + "80 on 127.0.0.1\n9000" + arrow + "9000 on 127.0.0.1");
  EXPECT_EQ(a["more_remote"], false);
  EXPECT_EQ(a["remote"], true);

  const auto& b = group["rows"][2];  // service equals the name: only the project
  EXPECT_EQ(b["subtitle"], "shop");
  EXPECT_EQ(b["dot"], "paused");
  EXPECT_EQ(b["status"], "Paused");
  EXPECT_EQ(b["remote"], false);
  EXPECT_EQ(b["stop_help"], "Stop the Container");

  EXPECT_EQ(view["chips"][1], (nlohmann::json{{"count", 2}, {"globe", true}, {"id", "exposed"}, {"title", "Exposed"}}));
  EXPECT_EQ(view["stop_all_enabled"], true);
  EXPECT_TRUE(view["empty"].is_null());
  // The text lists members sorted by name, and the same state gives the same bytes.
  EXPECT_EQ(view.dump(), ports_page_view(containers, {}, PortsSettings{.selected = "c"}).dump());
  // The JSON library keeps object members sorted by name, so "chips" opens the text. The nine
  // characters compared are the brace, the quoted name and the colon.
  EXPECT_EQ(view.dump().substr(0, 9), R"({"chips":)");
}

// Each case gives the settings, the ids that should remain and the expected "empty" object, where
// null means that the view must not have one. An empty list and a search without matches get
// different titles, and "filtered" is set by a filter or a search, even with no containers at all.
TEST(PortsPage, FiltersSearchAndEmptyStates) {
  auto containers = records({
      item("web1", "running", {{"0.0.0.0", 80, 8080, "tcp"}}, compose("Shop", "Web")),
      item("db1", "running", {{"127.0.0.1", 5432, 15432, "tcp"}}, compose("shop", "db")),
  });
  struct Case {
    const char* name;
    std::vector<ResourceContainer> containers;
    PortsSettings settings;
    std::vector<std::string> shown;
    nlohmann::json empty;
  } cases[] = {
      {"all", containers, {}, {"web1", "db1"}, nullptr},
      {"exposed only", containers, {.filter = PortsFilter::exposed}, {"web1"}, nullptr},
      {"search by host port", containers, {.search = "1543"}, {"db1"}, nullptr},
      {"search by title, any case, trimmed", containers, {.search = " WEB "}, {"web1"}, nullptr},
      {"search by container port", containers, {.search = "80"}, {"web1"}, nullptr},
      {"search across parts", containers, {.search = "db|db1"}, {"db1"}, nullptr},
      {"spaces are no search", containers, {.search = "   "}, {"web1", "db1"}, nullptr},
      {"no match", containers, {.search = "redis"}, {},
       {{"body", nullptr}, {"filtered", true}, {"title", "No listeners match"}}},
      {"nothing listed", {}, {}, {},
       {{"body", "Published container ports appear here while their containers run."}, {"filtered", false}, {"title", "Nothing is listening"}}},
      {"nothing listed, filtered", {}, {.filter = PortsFilter::exposed}, {},
       {{"body", "Published container ports appear here while their containers run."}, {"filtered", true}, {"title", "Nothing is listening"}}},
  };
  for (const auto& c : cases) {
    auto view = ports_page_view(c.containers, {}, c.settings);
    std::vector<std::string> shown;
    for (const auto& group : view["groups"])
      for (const auto& id : row_ids(group["rows"])) shown.push_back(id);
    // Both sides are sorted because this test is about which rows remain. Their order is checked
    // in the tests around it.
    std::sort(shown.begin(), shown.end());
    auto expected = c.shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << c.name;
    if (!c.empty.is_null()) {
      EXPECT_EQ(view["empty"]["title"], c.empty["title"]) << c.name;
      EXPECT_EQ(view["empty"]["filtered"], c.empty["filtered"]) << c.name;
      // Compares whether a body is present, not its wording, so the body texts in the table are
      // not themselves verified.
      EXPECT_EQ(view["empty"]["body"].is_null(), c.empty["body"].is_null()) << c.name;
    } else {
      EXPECT_TRUE(view["empty"].is_null()) << c.name;
    }
    // The search comes back exactly as typed: " WEB " is trimmed for matching but keeps its spaces
    // in the view.
    EXPECT_EQ(view["search"], c.settings.search) << c.name;
    // The exposed count ignores the filter and the search. Searching for "redis" shows no rows,
    // yet the chip still counts web1.
    EXPECT_EQ(view["chips"][1]["count"], c.containers.empty() ? 0 : 1) << c.name;
  }
}

// Covers a repository with two checkouts, one with a single checkout, and containers that belong
// to none.
TEST(PortsPage, RepositoryGroupsWithTheirCheckouts) {
  GitRepo api_main{"/src/api", "api", "/src/api", "api", "main"};
  // Shares the repository path with api_main but has its own checkout path, which puts both in one
  // group as two worktrees.
  GitRepo api_fix{"/src/api", "api", "/wt/api-fix", "api-fix", "fix"};
  GitRepo web_main{"/src/Web", "Web", "/src/Web", "Web", std::nullopt};
  // Keyed by Compose working folder. "/tmp/loose" was looked up and has no repository, while
  // "/not/looked/up" has no entry at all; both end in the containers group.
  GitRepos repos = {{"/src/api/deploy", api_main}, {"/wt/api-fix", api_fix}, {"/src/Web", web_main}, {"/tmp/loose", std::nullopt}};
  auto containers = records({
      item("w", "running", {{"0.0.0.0", 80, 9090, "tcp"}}, compose("Web", "front", "/src/Web")),
      item("f", "running", {{"127.0.0.1", 80, 8081, "tcp"}}, compose("api", "api", "/wt/api-fix")),
      item("m", "running", {{"0.0.0.0", 80, 8080, "tcp"}}, compose("api", "api", "/src/api/deploy")),
      item("loose", "running", {{"0.0.0.0", 80, 1000, "tcp"}}, compose("loose", "x", "/tmp/loose")),
      item("unseen", "running", {{"0.0.0.0", 80, 1001, "tcp"}}, compose("later", "y", "/not/looked/up")),
  });
  auto view = ports_page_view(containers, repos, PortsSettings{.collapsed = {"repo:/src/Web", "containers"}});
  const auto& groups = view["groups"];
  ASSERT_EQ(groups.size(), 3u);
  // Repository groups by title without regard to case, the containers group always last.
  EXPECT_EQ(groups[0]["id"], "repo:/src/api");
  // A plain byte comparison would put "Web" before "api", since capitals sort first.
  EXPECT_EQ(groups[1]["id"], "repo:/src/Web");
  EXPECT_EQ(groups[2]["id"], "containers");
  EXPECT_EQ(row_ids(groups[2]["rows"]), (std::vector<std::string>{"loose", "unseen"}));
  // Collapsing sets a flag and leaves the rows in the view, as the line above shows for this
  // group.
  EXPECT_EQ(groups[2]["collapsed"], true);

  const auto& api = groups[0];
  EXPECT_EQ(api["kind"], "repo");
  EXPECT_EQ(api["meta"], "/src/api");  // two checkouts: no branch in the meta line
  EXPECT_EQ(api["show_worktrees"], true);
  EXPECT_EQ(api["count"], "2 containers");
  EXPECT_EQ(api["exposed"], "1 exposed");
  EXPECT_EQ(api["collapsed"], false);
  // With several checkouts the rows sit under the worktrees, and the group's own list stays empty.
  EXPECT_TRUE(api["rows"].empty());
  ASSERT_EQ(api["worktrees"].size(), 2u);
  // The rows are compared with themselves so that the other members can be checked as one object.
  // The path is null here because this checkout is the repository's own folder, already given in
  // the meta line.
  EXPECT_EQ(api["worktrees"][0], (nlohmann::json{{"branch", "main"}, {"path", nullptr}, {"rows", api["worktrees"][0]["rows"]}, {"title", "api"}}));
  EXPECT_EQ(api["worktrees"][1]["path"], "/wt/api-fix");
  EXPECT_EQ(api["worktrees"][1]["branch"], "fix");
  // The project equals the repository's name: not repeated; the name differs from the service.
  EXPECT_EQ(api["worktrees"][0]["rows"][0]["subtitle"], "m-name");

  const auto& web = groups[1];
  EXPECT_EQ(web["meta"], "/src/Web");  // one checkout without a branch
  EXPECT_EQ(web["show_worktrees"], false);
  EXPECT_EQ(web["collapsed"], true);
  EXPECT_EQ(web["exposed"], "1 exposed");

  // One checkout with a branch: the branch follows the path in the meta line.
  auto single = ports_page_view(records({item("m", "running", {{"0.0.0.0", 80, 8080, "tcp"}}, compose("api", "api", "/src/api/deploy"))}),
                                repos, {});
  EXPECT_EQ(single["groups"][0]["meta"], "/src/api \u00B7 main");
  EXPECT_EQ(single["groups"][0]["show_worktrees"], false);
}

TEST(PortsPage, RowMenuOpensOrCopiesEachPortThenStopsOrKills) {
  ContainerModel web;
  web.id = "abc";
  web.ports = {{"tcp", "0.0.0.0", 9000, 9000}, {"tcp", "0.0.0.0", 80, 8080}};
  // The web port comes first although the model lists 9000 first. Two ports, a separator and two
  // actions make five entries.
  auto entries = port_row_menu_items(web);
  ASSERT_EQ(entries.size(), 5u);
  // The entry id carries the whole command, its parts divided by "|": the kind and then the text
  // to open or copy, or for an action its name and the container's id.
  EXPECT_EQ(entries[0], (MenuEntry{"open|http://localhost:8080", "Open http://localhost:8080"}));
  EXPECT_EQ(entries[1], (MenuEntry{"copy|localhost:9000", "Copy localhost:9000"}));
  EXPECT_EQ(entries[2], MenuEntry::separator());
  EXPECT_EQ(entries[3], (MenuEntry{"act|container.stop|abc", "Stop"}));
  EXPECT_EQ(entries[4], (MenuEntry{"act|container.kill|abc", "Kill"}));
  web.ports.clear();
  EXPECT_EQ(port_row_menu_items(web).size(), 2u);  // no separator without ports
}

}  // namespace
}  // namespace pemrow::resources
