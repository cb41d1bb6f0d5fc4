#include "pemrow-sync/known/id_table.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace pemrow::sync {
namespace {

// Runs of colliding keys are where backward-shift deletion goes wrong; small key ranges and many
// erasures make long runs and wrap-around at the table's end.
TEST(IdTable, AgreesWithAStandardMapUnderRandomSetsAndErasures) {
  for (std::uint32_t range : {16u, 300u, 100000u}) {
    std::mt19937 rng(range);
    IdTable table;
    std::unordered_map<std::uint32_t, std::uint32_t> model;
    for (int step = 0; step < 50000; ++step) {
      std::uint32_t key = rng() % range;
      if (rng() % 3 == 0) {
        ASSERT_EQ(id_erase(table, key), model.erase(key) == 1) << range << " " << step;
      } else {
        std::uint32_t value = rng();
        id_set(table, key, value);
        model[key] = value;
      }
      ASSERT_EQ(table.used, model.size());
    }
    for (std::uint32_t key = 0; key < range; ++key) {
      auto it = model.find(key);
      auto found = id_find(table, key);
      ASSERT_EQ(found.has_value(), it != model.end()) << key;
      if (found) {
        EXPECT_EQ(*found, it->second);
      }
    }
    id_clear(table);
    EXPECT_FALSE(id_find(table, 1));
    EXPECT_FALSE(id_erase(table, 1));
  }
}

}  // namespace
}  // namespace pemrow::sync
