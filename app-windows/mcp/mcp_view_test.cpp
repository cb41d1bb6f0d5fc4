/*
 * Checks the view functions on hand-built records, with no program, page or thread involved. The
 * current time is passed in as a fixed stamp, while language and time zone are state of the whole
 * process, so the fixture sets both before each test and a test may then switch them. The last
 * test follows the data through to the JSON text, where the order of members and the nulls matter.
 */
#include "app-windows/mcp/mcp_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app-windows/i18n/catalogue.h"
#include "core/json/date_time.h"
#include "core/json/value.h"

namespace pemrow::mcp {
namespace {

using std::chrono::system_clock;

// The parse result is used unchecked, so `stamp` must be a valid RFC 3339 time. The cast brings it
// to the clock's own resolution, as the view functions expect.
system_clock::time_point at(const char* stamp) {
  return std::chrono::time_point_cast<system_clock::duration>(*json::parse_rfc3339(stamp));
}

Agent agent(std::string id, std::string name, std::string level = "read") {
  Agent a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.level = level;
  a.default_level = "manage";
  return a;
}

class McpView : public ::testing::Test {
 protected:
  // Runs before each test, so a zone set by an earlier one, such as Asia/Tokyo below, does not
  // carry over. `tzset` makes the C library take up the changed variable.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    i18n::resolve_locale("en-US");
  }
  void TearDown() override { i18n::resolve_locale("en-US"); }
};

TEST_F(McpView, DisplayNamesAndMetaLines) {
  EXPECT_EQ(display_name(agent("a1", "Claude")), "Claude");
  EXPECT_EQ(display_name(agent("a1", "")), "a1");
  EXPECT_EQ(display_name(agent("a1", "unknown")), "a1");
  EXPECT_EQ(display_name(agent("a1", "Unknown")), "Unknown");

  auto now = at("2026-01-15T09:00:00Z");
  struct Case {
    std::string level, last_seen;
    std::uint64_t calls;
    std::string line;
  };
  // The ages are measured from 09:00:00Z. 08:55:00.9 is 299.1 s ago and truncates to 4 minutes;
  // 10:00 at +02:00 is 08:00Z, one hour ago. The stamp from 1677 is more than 292 years back and
  // so goes through the calculation in whole seconds.
  const Case cases[] = {
      {"off", "", 0, "Blocked, its tools are off"},
      {"read", "", 1, "1 call"},
      {"read", "yesterday", 0, ""},  // not a time stamp: no last-used part
      {"off", "2026-01-15T08:55:00.9Z", 12, "Blocked, its tools are off \u00b7 Last used 4m ago \u00b7 12 calls"},
      {"full", "2026-01-15T10:00:00+02:00", 0, "Last used 1h ago"},
      {"manage", "2026-01-15T09:00:30Z", 0, "Last used <1m ago"},  // in the future
      // The earliest and the latest time stamps read: further from now than 64-bit nanoseconds reach.
      {"read", "1677-09-21T00:12:45Z", 0, "Last used 348y ago"},
      {"read", "2262-04-11T23:47:15.999999999Z", 0, "Last used <1m ago"},
  };
  for (const auto& c : cases) {
    Agent a = agent("a1", "x", c.level);
    a.last_seen = c.last_seen;
    a.calls = c.calls;
    EXPECT_EQ(agent_meta_line(a, now), c.line) << c.level << " " << c.last_seen;
  }
}

TEST_F(McpView, CallDurationsAndTimes) {
  // 999 and 1000 lie on either side of the switch to seconds. 61049 ms is 61.049 s, shown with one
  // decimal and never split into minutes.
  const std::pair<std::uint64_t, const char*> durations[] = {{0, "0 ms"}, {999, "999 ms"}, {1000, "1.0 s"}, {1500, "1.5 s"}, {61049, "61.0 s"}};
  for (auto [ms, text] : durations) EXPECT_EQ(format_call_duration(ms), text) << ms;
  i18n::resolve_locale("de");
  EXPECT_EQ(format_call_duration(1500), "1,5 s");

  // The local time of day with seconds in the language's own form; the fraction is dropped.
  i18n::resolve_locale("en-US");
  // The character before PM is a narrow no-break space, so an ordinary space in the expected text
  // would not match.
  EXPECT_EQ(format_activity_time("2026-01-15T14:05:09.999Z"), "2:05:09\u202fPM");
  // 16:05:09 at +02:00 is the same instant as 14:05:09Z, so the offset in the stamp must not show.
  EXPECT_EQ(format_activity_time("2026-01-15T16:05:09+02:00"), "2:05:09\u202fPM");
  i18n::resolve_locale("de");
  EXPECT_EQ(format_activity_time("2026-01-15T14:05:09Z"), "14:05:09");
  i18n::resolve_locale("ja");
  EXPECT_EQ(format_activity_time("2026-01-15T14:05:09Z"), "14:05:09");
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // Tokyo is nine hours ahead of UTC, so 14:05:09 becomes 23:05:09; the zone comes from the
  // process and not from the stamp.
  EXPECT_EQ(format_activity_time("2026-01-15T14:05:09Z"), "23:05:09");
  // A missing date, a space in place of the T and a month 13 all give an empty text and not the
  // raw input.
  for (const char* bad : {"", "14:05", "2026-01-15 14:05:09", "2026-13-01T00:00:00Z"}) EXPECT_EQ(format_activity_time(bad), "") << bad;
}

TEST_F(McpView, RowsNameTheirAgentsAndKeyTheirMembersInByteOrder) {
  McpState state;
  state.loaded = true;
  state.clients.prompt = "p";
  state.clients.snippet = "s";
  // Two agents share the id a1. Both are listed, but activity rows look up the first, whose name
  // "unknown" falls back to the id.
  state.clients.clients = {agent("a1", "unknown", "off"), agent("a2", "Cursor"), agent("a1", "Shadowed")};
  state.busy = {"a2"};
  auto entry = [](std::string client, std::optional<std::string> client_name, bool ok, std::optional<std::string> error) {
    Activity a;
    a.time = "2026-01-15T14:05:09Z";
    a.client = std::move(client);
    a.client_name = std::move(client_name);
    a.tool = "ps";
    a.ok = ok;
    a.ms = 1200;
    a.error = std::move(error);
    return a;
  };
  // One entry for each way to name a row: a listed agent, whose own name beats "Named"; an
  // unlisted one with a stored name; one whose stored name is empty; and one with none. The last
  // two show the id.
  state.activity = {entry("a1", "Named", true, "ignored"), entry("zz", "Gone agent", false, "denied"),
                    entry("zz", "", false, std::nullopt), entry("yy", std::nullopt, true, std::nullopt)};
  state.activity[1].summary = "list containers";

  auto view = build_view(state, at("2026-01-15T15:00:00Z"));
  ASSERT_EQ(view.agents.size(), 3u);
  EXPECT_EQ(view.agents[0].name, "a1");
  EXPECT_FALSE(view.agents[0].busy);
  EXPECT_TRUE(view.agents[1].busy);
  std::vector<std::string> clients, summaries;
  for (const auto& row : view.activity) clients.push_back(row.client), summaries.push_back(row.summary);
  EXPECT_EQ(clients, (std::vector<std::string>{"a1", "Gone agent", "zz", "yy"}));  // the first agent a1 wins
  EXPECT_EQ(summaries, (std::vector<std::string>{"\u2014", "list containers", "\u2014", "\u2014"}));
  EXPECT_FALSE(view.activity[0].error);  // a successful call shows no error even when one was sent
  EXPECT_EQ(view.activity[1].error, "denied");
  EXPECT_FALSE(view.activity[2].error);

  auto text = json::write_compact(json::to_value(view));
  // Members are written in byte order and not in the order of the struct, so `activity` comes
  // first and `snippet` last.
  EXPECT_EQ(text.substr(0, 12), "{\"activity\":");
  EXPECT_EQ(text.substr(text.size() - 14), "\"snippet\":\"s\"}");
  EXPECT_NE(text.find(R"({"busy":false,"default_level":"manage","id":"a1","level":"off","name":"a1","status":"Blocked, its tools are off","version":""})"),
            std::string::npos);
  // The row's id is the stamp, "a1" and "ps" joined without separators. The narrow space stands in
  // a literal of its own because a raw string does not process escapes.
  EXPECT_NE(text.find(R"({"client":"a1","duration":"1.2 s","error":null,"id":"2026-01-15T14:05:09Za1ps","ok":true,"summary":"—","time":"2:05:09)" "\u202f" R"(PM","tool":"ps"})"),
            std::string::npos)
      << text;

  // The page before any report.
  EXPECT_EQ(json::write_compact(json::to_value(build_view(McpState{}, at("2026-01-15T15:00:00Z")))),
            R"({"activity":[],"agents":[],"error":null,"loaded":false,"prompt":"","snippet":""})");
  // `previous` is simply the level the given agent carries, here already "off".
  EXPECT_EQ(json::write_compact(json::to_value(blocked_view(state.clients.clients[0]))),
            R"({"id":"a1","previous":"off","text":"Blocked a1. Its Pemrow tools are off."})");
}

}  // namespace
}  // namespace pemrow::mcp
