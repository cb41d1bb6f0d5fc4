/*
 * Pins how the config records are read from JSON: which members may be absent, the exact error
 * texts, and when CliError falls back to the raw reply.
 */
#include "app-windows/settings_resources/records/config_records.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace pemrow {
namespace {

TEST(ConfigRecords, BoundsLimitsAndTheGetReply) {
  auto b = json::read_value<Bounds>(*json::parse(R"({"min":1,"max":8,"other":true})"));
  EXPECT_EQ(b->min, 1);
  EXPECT_EQ(*b->max, 8);
  EXPECT_FALSE(json::read_value<Bounds>(*json::parse(R"({"max":null})"))->max);
  // A null or fractional min is an error, not the default; an array is read by position, so three
  // items are one too many for Bounds.
  const std::pair<const char*, const char*> bounds[] = {
      {R"({"min":null})", "invalid type: null, expected i64"},
      {R"({"min":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct Bounds)"},
  };
  for (auto [text, expected] : bounds) EXPECT_EQ(json::read_value<Bounds>(*json::parse(text)).error().text, expected);
  auto limits = json::read_value<Limits>(*json::parse(R"({"error":"unknown"})"));
  EXPECT_EQ(limits->cpus.min, 0);
  EXPECT_FALSE(limits->disk_gib.max);
  EXPECT_EQ(*limits->error, "unknown");
  EXPECT_EQ(json::read_value<Limits>(*json::parse(R"({"cpus":null})")).error().text, "invalid type: null, expected struct Bounds");

  auto get = json::read_text<ConfigGet>(
      R"({"hash":"h","values":{"cpus":4,"memory_gib":8,"disk_gib":64,"sync_binds":true},"limits":{"cpus":{"min":1,"max":8}},"restart_required":["cpus"]})");
  ASSERT_TRUE(get) << get.error().text;
  EXPECT_EQ(get->values.disk_gib, 64);
  EXPECT_EQ(*get->limits.cpus.max, 8);
  // Unlike the other records' members, values is required in Ok.
  EXPECT_FALSE(json::read_text<Ok>("{}"));
  EXPECT_EQ(json::read_text<Ok>(R"({"values":{"cpus":2}})")->values.cpus, 2);
}

TEST(ConfigRecords, CliErrorFromReplyNeverFails) {
  // The repeated code keeps its last value.
  CliError e = CliError::from_reply(R"({"error":{"code":"a","code":"conflict","message":"m","hash":"h2"}})");
  EXPECT_EQ(e.code, "conflict");
  EXPECT_EQ(*e.hash, "h2");
  EXPECT_FALSE(e.limits);
  // An array fills the fields in described order: code, message, key, hash, limits.
  e = CliError::from_reply(R"({"error":["c","m","k","h",null]})");
  EXPECT_EQ(*e.key, "k");
  EXPECT_FALSE(e.limits);
  // An empty object is still a readable error, so code stays empty and the fallback is not used.
  e = CliError::from_reply(R"({"error":{}})");
  EXPECT_EQ(e.code, "");
  for (const char* reply : {"  not json\n", R"({"ok":true})", R"({"error":"text"})", R"({"error":{"code":1}})"}) {
    e = CliError::from_reply(reply);
    EXPECT_EQ(e.code, "error") << reply;
    // Only the first reply starts with a space: skipping 2 characters and taking 8 leaves "not
    // json"; the others are expected whole.
    EXPECT_EQ(e.message, std::string_view(reply).substr(reply[0] == ' ' ? 2 : 0, reply[0] == ' ' ? 8 : std::string_view(reply).size()));
    EXPECT_FALSE(e.key);
  }
}

}  // namespace
}  // namespace pemrow
