/*
 * Pins down how the run sheet's form is read from JSON and written back, and which environment
 * entries an existing container's form keeps. The reading tests compare exact error texts, so a
 * change of wording in the JSON layer shows up here too.
 */
#include "app-windows/run/records/run_spec.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace pemrow {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON; only errors of
// reading it into a RunSpec come back in the Result.
Result<RunSpec> spec(const char* text) { return json::read_value<RunSpec>(*json::parse(text)); }

TEST(RunSpec, ReadsFromValues) {
  const char* defaults = R"({"image":"","name":"","command":"","ports":[],"env":[],"volumes":[],"restart":"no","start":true,"polling":false})";
  // An empty object, an empty array and unknown keys all yield the defaults; keys are
  // case-sensitive, so "Image" does not set image.
  for (const char* text : {"{}", "[]", R"({"Image":"x","other":[1]})"}) EXPECT_EQ(json::write_compact(*spec(text)), defaults) << text;
  // An array is read by position, in the order describe() lists the members.
  EXPECT_EQ(spec(R"(["alpine"])")->image, "alpine");
  // RunSpec has nine members, so a tenth element is an error, while a shorter array leaves the
  // rest at their defaults.
  EXPECT_EQ(spec(R"(["","","",[],[],[],"no",true,false,1])").error().text, "invalid length 10, expected fewer elements in array");
  auto rows = spec(R"({"ports":[["127.0.0.1","8080"]],"volumes":[{"source":"/a","target":"/b"}]})");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->ports[0].host_port, "8080");
  EXPECT_EQ(rows->ports[0].proto, "");
  EXPECT_FALSE(rows->volumes[0].read_only);
  // A wrong type fails even in a defaulted member, and null is a wrong type, not an absent member.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"ports":[["a","b","c","d","e"]]})", "invalid length 5, expected fewer elements in array"},
      {R"({"ports":["x"]})", R"(invalid type: string "x", expected struct PortRow)"},
      {R"({"volumes":[3]})", "invalid type: integer `3`, expected struct VolumeRow"},
      {R"({"env":["A=1",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"start":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"restart":null})", "invalid type: null, expected a string"},
      {R"("x")", R"(invalid type: string "x", expected struct RunSpec)"},
  };
  for (auto [text, expected] : failures) EXPECT_EQ(spec(text).error().text, expected) << text;
}

TEST(RunSpec, WrittenAndReadBack) {
  RunSpec s{.image = "nginx", .ports = {{"", "8080", "80", "tcp"}}, .env = {"A=1"}, .volumes = {{"/a", "/b", true}}};
  std::string text = json::write_compact(s);
  EXPECT_EQ(text, R"({"image":"nginx","name":"","command":"","ports":[{"host_ip":"","host_port":"8080","container_port":"80","proto":"tcp"}],"env":["A=1"],"volumes":[{"source":"/a","target":"/b","read_only":true}],"restart":"no","start":true,"polling":false})");
  EXPECT_EQ(json::write_compact(*spec(text.c_str())), text);
}

TEST(RunSpec, EditEnvironment) {
  const std::string path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  EXPECT_TRUE(edit_environment({"A=1", "B=2"}, {"A=1", "B=2"}, false).empty());
  EXPECT_EQ(edit_environment({path, "X=1"}, {}, false), (std::vector<std::string>{"X=1"}));
  // The container's PATH equals the engine's default, yet it overrides the image's own PATH, so
  // dropping it would lose a setting.
  EXPECT_EQ(edit_environment({path}, {"PATH=/bin"}, false), (std::vector<std::string>{path}));
  EXPECT_TRUE(edit_environment({"TERM=xterm"}, {}, true).empty());
  // Without a terminal the engine has no reason to add TERM, so the entry counts as the user's.
  EXPECT_EQ(edit_environment({"TERM=xterm"}, {}, false), (std::vector<std::string>{"TERM=xterm"}));
  EXPECT_EQ(edit_environment({"TERM=xterm"}, {"TERM=vt100"}, true), (std::vector<std::string>{"TERM=xterm"}));
  EXPECT_EQ(edit_environment({"A=2"}, {"A=1"}, false), (std::vector<std::string>{"A=2"}));
}

}  // namespace
}  // namespace pemrow
