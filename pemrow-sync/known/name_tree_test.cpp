#include "pemrow-sync/known/name_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrow::sync {
namespace {

// Names of freed nodes pile up in the name store until it is rewritten with the live names alone;
// every node left must still be found by its path and name it, and freed nodes must be reused.
TEST(NameTree, RewritingTheNamesKeepsEveryLiveNodeFoundAndFreedNodesAreReused) {
  NameTree t;
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i)
    paths.push_back("d" + std::to_string(i % 3) + "/" + std::string(1000, static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
  for (const std::string& p : paths) tree_ensure(t, p);
  std::size_t names_before = t.names.size();
  std::size_t nodes_before = t.nodes.size();
  for (int i = 0; i < 3000; ++i)
    if (i % 3 != 0) tree_free(t, tree_find(t, paths[i]));
  ASSERT_LT(t.names.size(), names_before);  // else the store was never rewritten
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t n = tree_find(t, paths[i]);
    if (i % 3 != 0) {
      EXPECT_EQ(n, NO_NODE) << paths[i];
      continue;
    }
    ASSERT_NE(n, NO_NODE) << paths[i];
    EXPECT_EQ(tree_path(t, n), paths[i]);
  }
  for (const std::string& p : paths) EXPECT_EQ(tree_path(t, tree_ensure(t, p)), p);
  EXPECT_EQ(t.nodes.size(), nodes_before);
}

}  // namespace
}  // namespace pemrow::sync
