/*
 * Checks the menus as lines of id and label, then reads chosen ids back into sheet payloads. The
 * ids matter as much as the labels, because they are all that the handler of a choice receives.
 * The lists are filled in by hand, so no engine is involved, and the labels are expected in
 * English.
 */
#include "app-windows/resources/resource_menus.h"

#include <gtest/gtest.h>

namespace pemrow::resources {
namespace {

// Each entry as "id label", a separator as "-".
std::vector<std::string> shown(const std::vector<MenuEntry>& entries) {
  // A separator is recognised by its missing id, so an entry that lost its id would show up as "-"
  // too.
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id ? *e.id + " " + e.label : "-");
  return out;
}

using Lines = std::vector<std::string>;

// Runs every page against one shared state, so each case differs only in the page and the row id.
TEST(ResourceMenus, RowMenusByPage) {
  ResourcesState state;
  // One image for each branch of the menu: no real tag, two tags, and a single tag.
  state.images = std::vector<ImageSummary>{
      {.id = "sha256:untagged", .repo_tags = std::vector<std::string>{"<none>:<none>"}},
      {.id = "sha256:two", .repo_tags = std::vector<std::string>{"docker.io/library/busybox:1", "bb:1"}},
      {.id = "sha256:one", .repo_tags = std::vector<std::string>{"localhost:5000/app:1"}},
  };
  // "bare" has no mountpoint, so its menu must lack that copy entry instead of offering an empty
  // one.
  state.volumes = std::vector<Volume>{{.name = "data", .mountpoint = "/var/lib/vol/data"}, {.name = "bare"}};
  // "bridge" is one of the engine's own networks and gets no removal, nor a separator with nothing
  // after it.
  state.networks = std::vector<Network>{{.id = "n1", .name = "bridge"}, {.id = "n2", .name = "backend"}};
  // Builds a container from JSON shaped like the engine's list, so the case goes through the same
  // parsing as fetched data. With `published` false it has no ports.
  auto container = [](const char* id, const char* state_name, bool published = true) {
    // Starts as an empty array, because a default JSON value would be null instead of an empty
    // list of ports.
    nlohmann::json ports = nlohmann::json::array();
    if (published)
      ports = {{{"PrivatePort", 80}, {"PublicPort", 8080}, {"Type", "tcp"}},
               {{"PrivatePort", 5432}, {"PublicPort", 5432}, {"Type", "tcp"}}};
    // Dereferenced without a check: the JSON above has to stay acceptable to from_value.
    return *ResourceContainer::from_value({{"Id", id}, {"Names", {std::string("/") + id}}, {"State", state_name}, {"Ports", ports}});
  };
  state.containers = std::vector<ResourceContainer>{container("c-web", "running"), container("c-old", "exited"),
                                                    container("c-bare", "running", false)};

  struct Case {
    const char* page;
    const char* id;
    Lines lines;
  };
  // Ids must match in full: neither the name "backend" nor the prefix "sha256:tw" finds a row. For
  // a container, port 5432 is offered as an address to copy and 8080 as a page to open, in that
  // order although the JSON lists 8080 first. Without ports, only Stop and Kill remain, with no
  // separator before them.
  for (const Case& c : std::vector<Case>{
           {"images", "sha256:untagged", {"copy|sha256:untagged Copy ID", "-", "res|remove|images|sha256:untagged Remove…"}},
           {"images", "sha256:two",
            {"copy|sha256:two Copy ID", "copy|busybox:1 Copy Name", "-",
             "res|remove|images|docker.io/library/busybox:1 Remove Tag…"}},
           {"images", "sha256:one",
            {"copy|sha256:one Copy ID", "copy|localhost:5000/app:1 Copy Name", "-",
             "res|remove|images|localhost:5000/app:1 Remove…"}},
           {"volumes", "data",
            {"copy|data Copy Name", "copy|/var/lib/vol/data Copy Mountpoint", "-", "res|remove|volumes|data Remove…"}},
           {"volumes", "bare", {"copy|bare Copy Name", "-", "res|remove|volumes|bare Remove…"}},
           {"networks", "n1", {"copy|bridge Copy Name", "copy|n1 Copy ID"}},
           {"networks", "n2", {"copy|backend Copy Name", "copy|n2 Copy ID", "-", "res|remove|networks|n2 Remove…"}},
           {"networks", "backend", {}},  // rows are found by id only
           {"images", "sha256:tw", {}},
           {"ports", "c-web",
            {"copy|localhost:5432 Copy localhost:5432", "open|http://localhost:8080 Open http://localhost:8080", "-",
             "act|container.stop|c-web Stop", "act|container.kill|c-web Kill"}},
           // Containers the page does not list, reached by id: still Stop and Kill.
           {"ports", "c-old",
            {"copy|localhost:5432 Copy localhost:5432", "open|http://localhost:8080 Open http://localhost:8080", "-",
             "act|container.stop|c-old Stop", "act|container.kill|c-old Kill"}},
           {"ports", "c-bare", {"act|container.stop|c-bare Stop", "act|container.kill|c-bare Kill"}},
           {"ports", "c-none", {}},
           {"disk", "data", {}},
       }) {
    EXPECT_EQ(shown(row_menu_entries(state, c.page, c.id)), c.lines) << c.page << " " << c.id;
  }
  // A list that was never loaded gives an empty menu, just like an unknown row.
  EXPECT_TRUE(row_menu_entries(ResourcesState{}, "volumes", "data").empty()) << "no list loaded";
  EXPECT_TRUE(row_menu_entries(ResourcesState{}, "ports", "c-web").empty()) << "no list loaded";
}

// Every id here ends in `|`, since a header command has no target.
TEST(ResourceMenus, HeaderMenusByPage) {
  EXPECT_EQ(shown(header_menu_entries("images")),
            (Lines{"res|pull|images| Pull Image…", "-", "res|prune|images| Prune Unused Images…"}));
  EXPECT_EQ(shown(header_menu_entries("volumes")),
            (Lines{"res|create|volumes| New Volume…", "-", "res|prune|volumes| Prune Unused Volumes…"}));
  EXPECT_EQ(shown(header_menu_entries("networks")),
            (Lines{"res|create|networks| New Network…", "-", "res|prune|networks| Prune Unused Networks…"}));
  Lines prunes = {"res|prune|images| Prune Unused Images…", "res|prune|volumes| Prune Unused Volumes…",
                  "res|prune|networks| Prune Unused Networks…"};
  // Any page but the three lists gets all the prunes. "Images" is among them because page names
  // are case-sensitive.
  for (const char* page : {"ports", "disk", "pull", "Images"}) EXPECT_EQ(shown(header_menu_entries(page)), prunes) << page;
}

// Goes from id to payload in one step, so the reading and the key order are checked together.
TEST(ResourceMenus, ChosenIdsBecomeSheetRequests) {
  struct Case {
    const char* id;
    std::optional<std::string> payload;
  };
  // Only the first three bars separate parts, so the target "a|b:1" keeps its own. An id cut short
  // still gives a request with empty parts, while a first part other than exactly "res" gives
  // none, even if "res" follows later.
  for (const Case& c : std::vector<Case>{
           {"res|remove|images|a|b:1", R"({"page":"images","sheet":"remove","target":"a|b:1"})"},
           {"res|prune|volumes|", R"({"page":"volumes","sheet":"prune","target":""})"},
           {"res|pull", R"({"page":"","sheet":"pull","target":""})"},
           {"res", R"({"page":"","sheet":"","target":""})"},
           {"resx|pull|images|", std::nullopt},
           {"re|pull|images|", std::nullopt},
           {"copy|res|pull|images|", std::nullopt},
           {"", std::nullopt},
       }) {
    auto request = read_sheet_menu_id(c.id);
    // A refused id is compared as an empty optional, so a refusal and an empty payload cannot be
    // confused.
    EXPECT_EQ(request ? std::optional(sheet_request_payload(*request)) : std::nullopt, c.payload) << c.id;
  }
}

}  // namespace
}  // namespace pemrow::resources
