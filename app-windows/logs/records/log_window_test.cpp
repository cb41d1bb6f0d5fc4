/*
 * Checks that a `Window` is read from a JSON object or from an array of exactly three values, and
 * pins the error text of each rejected form.
 */
#include "app-windows/logs/records/log_window.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace pemrow::logs {

TEST(LogWindow, EveryMemberIsRequired) {
  // A missing member is reported in the order `describe` lists them, so `{}` names `follow` first.
  // The array form has no names and relies on that same order.
  const std::pair<const char*, const char*> rows[] = {
      {"{}", "missing field `follow`"},
      {R"({"follow":true,"count":5})", "missing field `from`"},
      {R"({"follow":true,"from":0})", "missing field `count`"},
      {R"({"follow":true,"from":-1,"count":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"follow":true,"from":0,"count":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"([true,0])", "invalid length 2, expected struct Window with 3 elements"},
      {R"([true,0,1,2])", "invalid length 4, expected fewer elements in array"},
  };
  for (auto [text, expected] : rows) EXPECT_EQ(json::read_value<Window>(*json::parse(text)).error().text, expected) << text;
  auto w = json::read_value<Window>(*json::parse(R"([false,10,1000])"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->from, 10u);
  EXPECT_EQ(w->count, 1000u);
}

}  // namespace pemrow::logs
