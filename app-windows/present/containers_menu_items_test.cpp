/*
 * Checks the ids and labels of the row and group menus. An id joins an action and its operands
 * with "|", and an entry without an id marks a break between groups of entries, so the checks
 * depend on position as well as on text.
 */
#include "app-windows/present/containers_menu_items.h"

#include <gtest/gtest.h>

#include "app-windows/model/container_fixtures.h"

namespace pemrow {
namespace {

TEST(ContainersMenus, WebUrlAndRowEntries) {
  ContainerModel web = container("w", "web", "running", R"("Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":443,"PublicPort":8443,"Type":"tcp"}])");
  EXPECT_EQ(web_url(web), "http://localhost:8080");
  auto items = row_menu_items(web);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0].id, "open|http://localhost:8080");
  EXPECT_EQ(items[1].id, "copy|localhost:8080");
  EXPECT_FALSE(items[2].id);

  // Port 5432 gives no web address, so there is no open entry and the copy entry moves up to index
  // 0.
  ContainerModel pg = container("p", "pg", "running", R"("Ports":[{"PrivatePort":5432,"PublicPort":5432,"Type":"tcp"}])");
  EXPECT_FALSE(web_url(pg));
  EXPECT_EQ(row_menu_items(pg)[0].id, "copy|localhost:5432");

  // The fixture uses s as both id and name, which is why the two copy ids at the end come out
  // equal.
  ContainerModel stopped = container("s", "s", "exited", compose("p", "svc"));
  std::vector<std::optional<std::string>> ids;
  for (auto& e : row_menu_items(stopped)) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"act|container.start|s", std::nullopt, "remove|s", std::nullopt,
                                                           "copy|s", "copy|s"}));
  // Without compose labels, index 1 holds an edit entry where the compose member above has a
  // break.
  EXPECT_EQ(row_menu_items(container("n", "n", "exited"))[1].id, "edit|n");

  auto group = group_menu_items("shop", {"group.restart", "group.remove"});
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(group[0].label, "Restart");
  EXPECT_FALSE(group[1].id);
  EXPECT_EQ(group[2].id, "remove-group|shop");
  EXPECT_EQ(group[2].label, "Remove…");
}

}  // namespace
}  // namespace pemrow
