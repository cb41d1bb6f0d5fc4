/*
 * Checks both directions of the protocol without a pipe: request lines go through the reader, and
 * the answers written are parsed back as JSON. Refusals are compared by code and id, while their
 * message only has to be a string.
 */
#include "standin/control/control_protocol.h"

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

TEST(ControlProtocol, WatchIsAcceptedAndEverythingElseRefused) {
  auto watch = read_control_line(R"({"v":1,"id":1,"cmd":"watch"})");
  ASSERT_TRUE(std::holds_alternative<WatchRequest>(watch));
  EXPECT_EQ(std::get<WatchRequest>(watch).id, 1);

  struct Case {
    const char* line;
    const char* code;
    nlohmann::json id;
  };
  // The last two pass the version check and fail on the command; the very last also has its object
  // id come back as null.
  const Case cases[] = {
      {"", "bad_request", nullptr},
      {"not json", "bad_request", nullptr},
      {"[1]", "bad_request", nullptr},
      {R"({"v":2,"id":3,"cmd":"watch"})", "unsupported_version", 3},
      {R"({"id":3,"cmd":"watch"})", "unsupported_version", 3},
      {R"({"v":1,"id":"a","cmd":"start"})", "unknown_command", "a"},
      {R"({"v":1,"id":{"x":1},"cmd":7})", "bad_request", nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_control_line(c.line);
    // Stops here on a watch, because std::get would throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<ControlRefusal>(read)) << c.line;
    EXPECT_EQ(std::get<ControlRefusal>(read).code, c.code) << c.line;
    EXPECT_EQ(std::get<ControlRefusal>(read).id, c.id) << c.line;
    auto line = nlohmann::json::parse(refusal_line(std::get<ControlRefusal>(read)));
    EXPECT_EQ(line["ok"], false);
    EXPECT_TRUE(line["error"]["message"].is_string());
  }
}

TEST(ControlProtocol, StateLineCarriesEveryMemberOfTheReport) {
  MachineState state;
  state.phase = Phase::running;
  state.api_ready = true;
  state.seq = 7;
  state.applied = Applied{2, 4, 64, "h"};
  // 1500 ms after the epoch, so the written time must keep its milliseconds.
  state.ready_at = std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1500);
  std::string text = state_line(1, state);
  ASSERT_EQ(text.back(), '\n');
  auto line = nlohmann::json::parse(text);
  EXPECT_EQ(line["ok"], true);
  const auto& s = line["state"];
  // An exact count, so a member added to or dropped from the report fails here.
  EXPECT_EQ(s.size(), 12u);
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["api_ready"], true);
  EXPECT_EQ(s["seq"], 7);
  EXPECT_EQ(s["ready_at"], "1970-01-01T00:00:01.500Z");
  EXPECT_EQ(s["applied"]["disk_gib"], 64);
  EXPECT_TRUE(s["reason"].is_null());
  EXPECT_TRUE(s["warnings"].is_array());
}

}  // namespace
}  // namespace pemrow::standin
