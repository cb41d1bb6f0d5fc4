#include "app-windows/i18n/table.h"

#include <gtest/gtest.h>

namespace pemrow::i18n {
namespace {

TEST(ReadTable, ReadsMessagesAndPlurals) {
  auto table = read_table(R"({"locale":"de","messages":{"a":"x","a":"y"},"plurals":{"p":{"format":"%#@count@",
      "vars":{"count":{"type":"lld","forms":{"one":"1","other":"n"}}}}},"extra":1})");
  ASSERT_TRUE(table) << long_text(table.error());
  EXPECT_EQ(table->locale, "de");
  EXPECT_EQ(table->messages.at("a"), "y");  // a key given twice keeps its later value
  EXPECT_EQ(table->plurals.at("p").vars.at("count").forms.at("other"), "n");
}

TEST(ReadTable, PluralsMayBeAbsentButNotMalformed) {
  auto without = read_table(R"({"locale":"en-US","messages":{}})");
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->plurals.empty());
  auto empty_vars = read_table(R"({"locale":"x","messages":{},"plurals":{"p":{"format":"f","vars":{}}}})");
  ASSERT_TRUE(empty_vars);
  EXPECT_TRUE(empty_vars->plurals.at("p").vars.empty());

  for (const char* bad : {R"({"locale":"x"})", R"({"locale":"x","messages":[]})",
                          R"({"locale":"x","messages":{"a":1}})", R"({"locale":"x","messages":{},"plurals":{"p":
                             {"format":"f","vars":{"count":{"forms":{"one":1}}}}}})",
                          R"({"locale":"x","messages":{})"}) {
    EXPECT_FALSE(read_table(bad)) << bad;
  }
}

}  // namespace
}  // namespace pemrow::i18n
