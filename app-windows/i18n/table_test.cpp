/*
 * Exercises read_table on small JSON texts: which input it accepts, which it rejects and how its
 * errors are worded. Successful reads are checked through the resulting Table, failures through
 * the start of the error text.
 */
#include "app-windows/i18n/table.h"

#include <gtest/gtest.h>

namespace pemrow::i18n {
namespace {

TEST(ReadTable, ReadsMessagesAndPlurals) {
  // Neither `type` nor `extra` is named by a record, so both are skipped without failing the read.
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
  // A required member must be present but may be empty.
  auto empty_vars = read_table(R"({"locale":"x","messages":{},"plurals":{"p":{"format":"f","vars":{}}}})");
  ASSERT_TRUE(empty_vars);
  EXPECT_TRUE(empty_vars->plurals.at("p").vars.empty());

  // In turn: a required member missing, an array in place of a map, a number in place of a text,
  // the same deep inside a plural form, and an outer object that is never closed.
  for (const char* bad : {R"({"locale":"x"})", R"({"locale":"x","messages":[]})",
                          R"({"locale":"x","messages":{"a":1}})", R"({"locale":"x","messages":{},"plurals":{"p":
                             {"format":"f","vars":{"count":{"forms":{"one":1}}}}}})",
                          R"({"locale":"x","messages":{})"}) {
    EXPECT_FALSE(read_table(bad)) << bad;
  }
}

TEST(ReadTable, FailuresNameWhatWasWrong) {
  // The last rows use the array form, where a record's members go by position and too few elements
  // are reported by count.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"locale":"x"})", "missing field `messages`"},
      {R"({"locale":"x","messages":[]})", "invalid type: sequence, expected a map"},
      {R"({"locale":"x","messages":{},"plurals":{"p":{"format":"f","vars":{"count":{"forms":{"one":1}}}}}})",
       "invalid type: integer `1`, expected a string"},
      {R"(["x"])", "invalid length 1, expected struct Table with 3 elements"},
      {R"({"locale":"x","messages":{},"plurals":{"p":["f"]}})", "invalid length 1, expected struct PluralEntry with 2 elements"},
      {R"({"locale":"x","messages":{},"plurals":{"p":["f",{"c":[]}]}})", "invalid length 0, expected struct PluralVar with 1 element"},
  };
  for (auto [text, expected] : rows) {
    auto table = read_table(text);
    ASSERT_FALSE(table) << text;
    // The position follows the message, so only the part before it is compared.
    EXPECT_TRUE(table.error().text.starts_with(std::string(expected) + " at line ")) << table.error().text;
  }
  // Two elements suffice because `plurals` has a default.
  auto two = read_table(R"(["x",{"k":"v"}])");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->plurals.empty());
}

}  // namespace
}  // namespace pemrow::i18n
