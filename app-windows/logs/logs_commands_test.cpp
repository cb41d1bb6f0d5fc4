/*
 * Drives one `Logs` object through opening, closing, filtering, menu picks and copying, and checks
 * session numbers, request paths, menu ids and copied text. The emitter does nothing, so the tests
 * read the state directly. `open` has to come before `lines`, which appends to the view and needs
 * one to exist.
 */
#include "app-windows/logs/logs_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::logs {
namespace {

constexpr std::int64_t sec = 1'000'000'000;

class LogCommands : public ::testing::Test {
 protected:
  // Zone and language are fixed because the tests compare stamps as UTC times and labels as
  // English text.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    i18n::resolve_locale("en-US");
  }
  // Collects the session numbers handed to the callback; an empty result means that no stream was
  // asked for.
  std::vector<std::uint64_t> open(const std::string& id) {
    std::vector<std::uint64_t> sessions;
    open_log(logs, id, [&](std::uint64_t s) { sessions.push_back(s); });
    return sessions;
  }
  // Times are 1 ms apart and the streams alternate: even lines carry 1 and odd ones 2, which the
  // filter takes as stderr. The tab in each text shows whether copying cleans it.
  void lines(int n) {
    LineBatch b;
    for (int i = 0; i < n; ++i) {
      std::string text = "line " + std::to_string(i) + "\t!";
      // The offset is the size of the batch's text before this line joins it, so the text has to
      // grow after the push.
      b.lines.push_back({1736082245 * sec + i * 1'000'000, static_cast<std::uint32_t>(b.text.size()),
                         static_cast<std::uint32_t>(text.size()), static_cast<std::uint8_t>(i % 2 ? 2 : 1)});
      b.text += text;
    }
    std::lock_guard guard(logs.lock);
    logs.view->append_batch(b);
  }
  Logs logs{runtime::executor(), [](const std::string&, const std::string&) {}};
};

TEST_F(LogCommands, ReopeningTheSameContainerKeepsItsViewAndSwitchingStartsAFreshOne) {
  EXPECT_EQ(open("a"), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(logs.generation, 1u);
  lines(4);
  logs.query("line", StreamFilter::all);
  EXPECT_EQ(logs.generation, 2u);
  EXPECT_EQ(open("a"), (std::vector<std::uint64_t>{2}));  // the first task stops at its next step
  EXPECT_EQ(logs.generation, 2u);
  EXPECT_EQ(logs.search, "line");
  EXPECT_EQ(logs.view->state, StreamState::following);
  // The resumed request asks from the newest line held.
  EXPECT_NE(logs.request_path(2)->find("&since=1736082245.003000000"), std::string::npos);
  EXPECT_FALSE(logs.request_path(1));

  close_log(logs, std::string("b"));  // not the open one: nothing at all
  EXPECT_TRUE(logs.open);
  close_log(logs, std::nullopt);
  EXPECT_FALSE(logs.open);
  EXPECT_EQ(logs.view->state, StreamState::closed);

  // The session number goes from 2 to 4 across the close of `a`, while the generation rises by one
  // for the fresh view.
  EXPECT_EQ(open("b"), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(logs.generation, 3u);
  EXPECT_EQ(logs.search, "");
  EXPECT_EQ(*logs.request_path(4), "/containers/b/logs?follow=1&stdout=1&stderr=1&timestamps=1&tail=1000");
  {
    std::lock_guard guard(logs.lock);
    logs.view->state = StreamState::removed;
  }
  EXPECT_TRUE(open("b").empty());  // a removed container's view is shown again without a request
}

TEST_F(LogCommands, TheMenuOffersCopiesOnlyForASelection) {
  open("a");
  auto ids = [](const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    // A separator has no id and an empty label, so it appears here as `- `.
    for (const auto& e : entries) out.push_back(e.id.value_or("-") + " " + e.label);
    return out;
  };
  EXPECT_EQ(ids(logs_menu_entries(logs, 0, 0, 0)), (std::vector<std::string>{"logs|stderr Show Only Stderr"}));
  lines(12);
  EXPECT_EQ(ids(logs_menu_entries(logs, 7, 9, 3)),
            (std::vector<std::string>{"logs|copy|7|9|1 Copy Lines", "logs|copy|7|9|0 Copy Lines Without Timestamps",
                                      "logs|selectAll Select All", "- ", "logs|stderr Show Only Stderr"}));
  EXPECT_TRUE(handle_logs_menu_event(logs, "logs|stderr", [] {}));
  EXPECT_EQ(logs.view->filter.stream, StreamFilter::only_stderr);
  EXPECT_EQ(logs.generation, 2u);
  EXPECT_EQ(logs_menu_entries(logs, 0, 0, 0).back().label, "Show All Lines");
  handle_logs_menu_event(logs, "logs|stderr", [] {});
  EXPECT_EQ(logs.view->filter.stream, StreamFilter::all);
  int selected = 0;
  EXPECT_TRUE(handle_logs_menu_event(logs, "logs|selectAll", [&] { ++selected; }));
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(handle_logs_menu_event(logs, "run|stopAll", [] {}));
}

TEST_F(LogCommands, CopiesCleanedLinesWithOrWithoutFullDateStamps) {
  open("a");
  lines(12);
  // Rows count from 0 and both ends are included; each tab comes out as four spaces.
  EXPECT_EQ(copy_text(logs, 10, 11, true),
            "2025-01-05 13:04:05.010  line 10    !\n2025-01-05 13:04:05.011  line 11    !\n");
  // There is no row 12 among twelve lines, so the end is cut from 13 to 12.
  EXPECT_EQ(copy_text(logs, 10, 12, false), "line 10    !\nline 11    !\n");
  // Here first and end are both 9, so the loop never runs.
  EXPECT_EQ(copy_text(logs, 9, 8, false), "");
  logs.query("", StreamFilter::only_stderr);  // rows are numbered among the visible lines
  EXPECT_EQ(copy_text(logs, 0, 1, false), "line 1    !\nline 3    !\n");
}

}  // namespace
}  // namespace pemrow::logs
