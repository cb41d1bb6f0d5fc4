/*
 * Builds the log view at a fixed moment and checks what the page would receive: which rows, how
 * stamps and text are written, which status is told, and when an event goes out at all. The tests
 * fill the view with batches or set its state by hand, then call the builder directly; only the
 * last one goes through publishing, whose events the fixture records. No stream task runs, so
 * nothing changes the view between two steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/logs/logs.h"
#include "core/runtime/runtime.h"

namespace pemrow::logs {
namespace {

// Nanoseconds in a second, the unit of line stamps.
constexpr std::int64_t sec = 1'000'000'000;
// 2026-01-15 09:00:00 UTC.
constexpr std::int64_t today = 1768467600;

class LogPublish : public ::testing::Test {
 protected:
  // The zone is fixed to UTC so that the expected stamps hold on any machine; `tzset` makes the C
  // library take it up. The locale is set before the month names are read, as the expected texts
  // are English.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    i18n::resolve_locale("en-US");
    logs.months = month_abbreviations();
    logs.open = true;
    logs.view.emplace("c1");
  }
  std::tm now() const {
    std::time_t t = today;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
  }
  // Appends `n` one-byte stdout lines as a single batch, their stamps one nanosecond apart so that
  // they rise strictly.
  void fill(std::uint64_t n, std::int64_t first_ts = today * sec) {
    LineBatch b;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The offset is the text's size before the line's byte is added, so this must precede the
      // append.
      b.lines.push_back({first_ts + static_cast<std::int64_t>(i), static_cast<std::uint32_t>(b.text.size()), 1, 1});
      b.text += "x";
    }
    logs.view->append_batch(b);
  }
  // Declared before `logs`, whose callback writes here, so it is built earlier and destroyed
  // later.
  std::vector<std::string> events;
  Logs logs{runtime::executor(), [this](const std::string& name, const std::string& payload) {
              events.push_back(name + " " + payload);
            }};
};

TEST_F(LogPublish, TheWindowOfRows) {
  struct Case {
    std::uint64_t lines;
    Window window;
    std::uint64_t first, last, total, removed;
  } cases[] = {
      {1000, {true, 0, 80}, 920, 999, 1000, 0},
      {200005, {true, 0, 80}, 199925, 200004, 200000, 5},
      {50, {false, 10, 80}, 0, 49, 50, 0},
      {1000, {false, 100, 1000}, 100, 499, 1000, 0},  // at most 400 rows
      {1000, {false, 990, 80}, 920, 999, 1000, 0},
  };
  for (const auto& c : cases) {
    // A new view for each case, or the lines and removals of the previous one would shift the
    // numbers.
    logs.view.emplace("c1");
    fill(c.lines);
    logs.window = c.window;
    auto vm = logs.build_locked(now());
    ASSERT_TRUE(vm);
    ASSERT_FALSE(vm->rows.empty());
    EXPECT_EQ(vm->rows.front().n, c.first) << c.lines;
    EXPECT_EQ(vm->rows.back().n, c.last) << c.lines;
    EXPECT_EQ(vm->total, c.total);
    EXPECT_EQ(vm->removed, c.removed);
    EXPECT_NE(vm->count.find(c.lines >= 200000 ? "lines, the newest kept" : " lines"), std::string::npos) << vm->count;
  }
}

// Style 0 is the time alone in 12 characters, style 1 puts month and day before it for 19, the day
// padded to two places, and style 2 the full date for 23. A line of yesterday picks style 1, one
// of the year before picks style 2.
TEST_F(LogPublish, StampStylesFollowTheOldestLine) {
  const Months& m = logs.months;
  const std::int64_t yesterday = (today - 86400) * sec;
  EXPECT_EQ(format_log_stamp(today * sec + 123'456'789, 0, m), "09:00:00.123");
  EXPECT_EQ(format_log_stamp(1736082245123000000, 1, m), "Jan  5 13:04:05.123");
  EXPECT_EQ(format_log_stamp(1736082245123000000, 2, m), "2025-01-05 13:04:05.123");
  EXPECT_EQ(stamp_chars(0, m), 12u);
  EXPECT_EQ(stamp_chars(1, m), 19u);
  EXPECT_EQ(stamp_chars(2, m), 23u);
  fill(3, yesterday);
  auto vm = logs.build_locked(now());
  EXPECT_EQ(vm->stampChars, 19u);
  EXPECT_EQ(vm->rows[0].stamp, "Jan 14 09:00:00.000");
  // Without a new view yesterday's lines would still be the oldest and the style would stay 1.
  logs.view.emplace("c1");
  fill(1, 1736082245123000000);
  EXPECT_EQ(logs.build_locked(now())->stampChars, 23u);
}

TEST_F(LogPublish, CleaningLogText) {
  // The literal is split after \x07 because "af" would be read as more hex digits. A sequence
  // after ESC [ runs to its final letter: in "[unfinished" that is the "u", while "[12;" never
  // ends and swallows the rest. An invalid byte becomes the replacement character.
  const std::pair<std::string, std::string> cases[] = {
      {"a\tb", "a    b"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07" "after", "after"},
      {"\x1b]0;title\x1b\\after", "after"},
      {"x\x1b", "x"},
      {"\x1b(Bplain", "Bplain"},
      {"cr\rstays", "cr\rstays"},
      {"bad \xff", "bad \xEF\xBF\xBD"},
      {"\x1b[12;", ""},
      {"\x1b[unfinished", "nfinished"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_log_text(in), out) << in;
}

TEST_F(LogPublish, StatusStateAndEmptyTexts) {
  LogView& v = *logs.view;
  // Rebuilds on each call, so every check sees the state just set.
  auto status = [&] { return logs.build_locked(now())->status; };
  EXPECT_EQ(status().text, "Connecting…");
  EXPECT_FALSE(logs.build_locked(now())->empty);
  v.state = StreamState::following;
  EXPECT_EQ(status().role, StateRole::running);
  v.error = "boom";
  EXPECT_EQ(status().text, "Reconnecting");
  EXPECT_EQ(status().help, "boom");
  v.failing = true;
  EXPECT_EQ(status().role, StateRole::unhealthy);
  EXPECT_NE(status().text.find("boom"), std::string::npos);
  // The error and `failing` stay set from above, which shows that a stopped container's status
  // ignores them.
  v.state = StreamState::stopped;
  EXPECT_EQ(status().role, StateRole::stopped);
  EXPECT_EQ(logs.build_locked(now())->empty, "No output");
  v.state = StreamState::logging_disabled;
  auto vm = logs.build_locked(now());
  ASSERT_TRUE(vm->state);
  EXPECT_EQ(vm->state->title, "Logging disabled");
  EXPECT_EQ(vm->empty, "No output yet");
  EXPECT_EQ(vm->status.text, "Logging disabled");
  logs.open = false;
  EXPECT_FALSE(logs.build_locked(now()));
}

TEST_F(LogPublish, AnUnchangedViewIsSentOnce) {
  fill(3);
  logs.publish();
  logs.publish();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with(R"(logs {"id":"c1","generation":0,"status":{"text":"Connecting…")")) << events[0];
  // One more line changes the rows and the count, so the text differs and is sent.
  fill(1);
  logs.publish();
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace pemrow::logs
