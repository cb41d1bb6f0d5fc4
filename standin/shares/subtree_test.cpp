// The walk over what a path-keyed map holds at and below a folder, beside names that sort
// between the folder and its contents.

#include "standin/shares/subtree.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

using Map = std::map<std::string, int>;

std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> names;
  for (const auto& [name, value] : map) names.push_back(name);
  return names;
}

// A folder "app" with contents, beside every kind of name that sorts between "app" and "app/".
Map tree() {
  return {{"app", 1},     {"app 2", 2},   {"app+y", 3},   {"app-x", 4},  {"app.js", 5},
          {"app/x.txt", 6}, {"app/sub", 7}, {"app/sub/y", 8}, {"app0", 9}, {"apps", 10}, {"ap", 11}};
}

TEST(Subtree, EraseTakesTheFolderAndAllItHoldsAndNoSibling) {
  Map map = tree();
  erase_subtree(map, "app");
  EXPECT_EQ(keys(map), (std::vector<std::string>{"ap", "app 2", "app+y", "app-x", "app.js", "app0", "apps"}));
  erase_subtree(map, "app.js");
  EXPECT_EQ(keys(map), (std::vector<std::string>{"ap", "app 2", "app+y", "app-x", "app0", "apps"}));
  erase_subtree(map, "");
  EXPECT_TRUE(map.empty());
}

TEST(Subtree, MoveCarriesEverythingBelowAndReplacesTheTarget) {
  Map map = tree();
  map["app2/old"] = 12;
  move_subtree(map, "app", "app2");
  EXPECT_EQ(keys(map), (std::vector<std::string>{"ap", "app 2", "app+y", "app-x", "app.js", "app0", "app2", "app2/sub",
                                                 "app2/sub/y", "app2/x.txt", "apps"}));
  EXPECT_EQ(map["app2/sub/y"], 8);
  // Into a folder of its own name's extension and back: nothing is lost or left behind.
  move_subtree(map, "app2", "app2.d/app2");
  move_subtree(map, "app2.d/app2", "app");
  EXPECT_EQ(map["app/x.txt"], 6);
  EXPECT_FALSE(map.contains("app2.d/app2/x.txt"));
  EXPECT_EQ(take_subtree(map, "app").size(), 4u);
  // A set of paths moves alike.
  std::vector<std::string> names = keys(tree());
  std::set<std::string> paths(names.begin(), names.end());
  paths.insert("app2/old");
  move_subtree(paths, "app", "app2");
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()),
            (std::vector<std::string>{"ap", "app 2", "app+y", "app-x", "app.js", "app0", "app2", "app2/sub", "app2/sub/y",
                                      "app2/x.txt", "apps"}));
}

}  // namespace
}  // namespace pemrow::standin
