/*
 * Checks the ring, the resume rules and the filter of LogView without a network or a clock.
 * Batches are built by hand, fed to append_batch, and the outcome is read through the visible
 * numbering or straight from the public fields. The resume tests play both sides: they call
 * prepare_resume and then send the batch an engine would answer with.
 */
#include "app-windows/logs/log_view.h"

#include <gtest/gtest.h>

namespace pemrow::logs {
namespace {

constexpr std::int64_t sec = 1'000'000'000;

struct In {
  std::int64_t ts;
  std::string text;
  std::uint8_t stream = 1;
};

// Joins the texts into one buffer; each offset is the buffer's size before its own text is added.
LineBatch batch(const std::vector<In>& lines, std::array<std::optional<std::int64_t>, 2> pending = {}) {
  LineBatch b;
  b.pending = pending;
  for (const auto& l : lines) {
    b.lines.push_back({l.ts, static_cast<std::uint32_t>(b.text.size()), static_cast<std::uint32_t>(l.text.size()), l.stream});
    b.text += l.text;
  }
  return b;
}

// Goes through visible_line, so it shows what the current filter lets through.
std::vector<std::string> texts(const LogView& v) {
  std::vector<std::string> out;
  for (std::uint64_t j = 0; j < v.visible_count(); ++j) out.emplace_back(v.text_of(v.visible_line(j)));
  return out;
}

// The lines have no text, so only the line limit can evict here and the block limit stays out of
// play.
TEST(LogRing, KeepsTheNewest200000LinesAndCountsTheEvictedMatches) {
  LogView v("c");
  v.set_filter("", StreamFilter::only_stdout);
  LineBatch b;
  for (std::int64_t i = 0; i < 200000; ++i) b.lines.push_back({i, 0, 0, 1});
  EXPECT_TRUE(v.append_batch(b));
  EXPECT_EQ(v.removed, 0u);
  // The 200,001st line pushes out the one stamped 0. It was a match, so the match list loses its
  // front as well and both counters move to 1.
  EXPECT_TRUE(v.append_batch(LineBatch{{}, "", {{200000, 0, 0, 1}}}));
  EXPECT_EQ(v.lines.size(), 200000u);
  EXPECT_EQ(v.removed, 1u);
  EXPECT_EQ(v.visible_count(), 200000u);
  EXPECT_EQ(v.base(), 1u);
  EXPECT_EQ(v.filter.matches_removed, 1u);
  EXPECT_EQ(v.visible_line(0).ts, 1);
}

// 17 texts make 1,020,000 bytes, which fit in a block of 1,048,576; an 18th would need 1,080,000
// and opens the next block.
TEST(LogRing, BlocksHold17LinesOf60KBAndTheThirtyThirdDropsTheFrontBlock) {
  LogView v("c");
  const std::string big(60000, 'x');
  std::int64_t ts = 0;
  auto add = [&](int n) {
    std::vector<In> in;
    for (int i = 0; i < n; ++i) in.push_back({++ts, big});
    v.append_batch(batch(in));
  };
  add(17);
  EXPECT_EQ(v.blocks.size(), 1u);
  add(1);
  EXPECT_EQ(v.blocks.size(), 2u);
  EXPECT_EQ(v.lines.back().block, 1u);
  // 17 * 32 is 544 lines for 32 full blocks, and 18 are already in.
  add(17 * 32 - 18);
  EXPECT_EQ(v.blocks.size(), 32u);
  EXPECT_EQ(v.removed, 0u);
  add(1);  // no room: the whole front block goes at once
  EXPECT_EQ(v.blocks.size(), 32u);
  EXPECT_EQ(v.blocks_removed, 1u);
  EXPECT_EQ(v.removed, 17u);
  // Stamps start at 1, so with the first 17 lines gone the oldest is 18.
  EXPECT_EQ(v.lines.front().ts, 18);
  EXPECT_EQ(v.text_of(v.lines.back()), big);
  EXPECT_EQ(v.text_of(v.lines.front()), big);
}

TEST(LogRing, ResumingAfterAnUnfinishedStderrLineAddsItOnce) {
  LogView v("c");
  v.append_batch(batch({{10 * sec, "out a"}, {11 * sec, "err b", 2}, {12 * sec, "out c"}}, {std::nullopt, 11 * sec + 5}));
  // The unfinished stderr line sets the restart at 11 s + 5 ns. Of the held lines only "out c" is
  // not older, so it alone is counted as a repeat.
  v.prepare_resume();
  EXPECT_EQ(v.since, 11 * sec + 5);
  EXPECT_EQ(v.logs_path(), "/containers/c/logs?follow=1&stdout=1&stderr=1&timestamps=1&since=11.000000005");
  // The engine sends everything from the unfinished line's stamp again.
  v.append_batch(batch({{11 * sec, "err b", 2}, {11 * sec + 5, "err whole", 2}, {12 * sec, "out c"}, {13 * sec, "out d"}}));
  EXPECT_EQ(texts(v), (std::vector<std::string>{"out a", "err b", "out c", "err whole", "out d"}));
}

// Engines that stamp whole seconds resend every line of the last second; counting the lines held
// per stamp and stream skips exactly those, and keeps new lines of the same second.
TEST(LogRing, ResumingKeepsNewLinesThatShareTheLastSecond) {
  LogView v("c");
  v.append_batch(batch({{9 * sec, "old"}, {10 * sec, "one"}, {10 * sec, "two"}, {10 * sec, "e1", 2}}));
  // The counts for second 10 are now two on stdout and one on stderr.
  v.prepare_resume();
  EXPECT_EQ(v.since, 10 * sec);
  // The first three lines use up those counts even though the streams interleave differently than
  // before; "three" and "e2" then find none left and are taken.
  v.append_batch(batch({{10 * sec, "one"}, {10 * sec, "e1", 2}, {10 * sec, "two"}, {10 * sec, "three"},
                        {10 * sec, "e2", 2}, {11 * sec, "four"}}));
  EXPECT_EQ(texts(v), (std::vector<std::string>{"old", "one", "two", "e1", "three", "e2", "four"}));

  // With unique stamps the line at `since` comes again and is dropped, later ones are taken.
  LogView u("c");
  u.append_batch(batch({{5, "a"}, {7, "b"}}));
  u.prepare_resume();
  EXPECT_EQ(u.since, 7);
  u.append_batch(batch({{7, "b"}, {8, "c"}}));
  EXPECT_EQ(texts(u), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LogRing, ResumeRulesAndTheRequestPath) {
  LogView v("a b/c");
  EXPECT_EQ(v.logs_path(), "/containers/a%20b%2Fc/logs?follow=1&stdout=1&stderr=1&timestamps=1&tail=1000");
  // Once something was received but no restart stamp is known, the request has neither a tail nor
  // a since.
  v.received = true;
  EXPECT_EQ(v.logs_path(), "/containers/a%20b%2Fc/logs?follow=1&stdout=1&stderr=1&timestamps=1");
  v.since = 1'500'000'123;
  EXPECT_EQ(v.logs_path(), "/containers/a%20b%2Fc/logs?follow=1&stdout=1&stderr=1&timestamps=1&since=1.500000123");
  v.since = -5;
  EXPECT_EQ(v.logs_path(), "/containers/a%20b%2Fc/logs?follow=1&stdout=1&stderr=1&timestamps=1&since=0.000000000");

  // The walk back passes over at most 65 older lines.
  LogView w("c");
  std::vector<In> in{{100, "target"}};
  // One more than the walk passes over, so it stops before reaching "target" and counts only
  // "same".
  for (int i = 0; i < 66; ++i) in.push_back({50, "older"});
  in.push_back({100, "same"});
  w.append_batch(batch(in, {100, std::nullopt}));
  w.prepare_resume();
  EXPECT_EQ(w.seen[100][0], 1u);
  // A line before `since` is never taken.
  w.append_batch(batch({{99, "early"}, {100, "same"}, {100, "new"}}));
  EXPECT_EQ(texts(w).back(), "new");
  // 68 lines were held; "early" is too old and "same" is a repeat, so only "new" is added.
  EXPECT_EQ(w.lines.size(), 69u);
}

TEST(LogFilter, FoldsOnlyAsciiInTheTextAndKeepsMatchesIncrementally) {
  // The needle is lowered by full Unicode rules but the text only in A to Z. "É" therefore becomes
  // "é" and finds "école", while the capital in "ÉCOLE" stays as it is and does not match.
  LogView v("c");
  v.append_batch(batch({{1, "an Error here"}, {2, "ÉCOLE"}, {3, "école", 2}, {4, "nothing"}}));
  struct Case {
    const char* search;
    StreamFilter stream;
    std::vector<std::string> shown;
  } cases[] = {
      {"ERROR", StreamFilter::all, {"an Error here"}},
      {"É", StreamFilter::all, {"école"}},  // only ASCII letters of the text are folded
      {"", StreamFilter::only_stderr, {"école"}},
      {"", StreamFilter::only_stdout, {"an Error here", "ÉCOLE", "nothing"}},
      {"o", StreamFilter::only_stdout, {"an Error here", "ÉCOLE", "nothing"}},
      {"İ", StreamFilter::all, {}},  // U+0130 lowers to i and a combining dot
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(v.set_filter(c.search, c.stream)) << c.search;
    EXPECT_EQ(texts(v), c.shown) << c.search;
    EXPECT_FALSE(v.set_filter(c.search, c.stream)) << c.search;
    // Moves to a filter that matches no line, so the rows of the next case must come from its own
    // rebuild.
    v.set_filter("zzz-none", StreamFilter::all);
  }
  v.set_filter("", StreamFilter::all);
  EXPECT_FALSE(v.filter.matches);
  v.set_filter("error", StreamFilter::all);
  // Added while the filter is on: the new match must join the list without another set_filter.
  v.append_batch(batch({{5, "ERROR two"}, {6, "fine"}}));
  EXPECT_EQ(texts(v), (std::vector<std::string>{"an Error here", "ERROR two"}));
}

TEST(LogFilter, ARemovedContainerEmptiesTheViewAndKeepsAFilterEmpty) {
  LogView v("c");
  v.append_batch(batch({{1, "a"}}));
  v.set_filter("a", StreamFilter::all);
  v.clear_removed("no such container");
  // Stops the test here if there is no list, since the next line dereferences it.
  ASSERT_TRUE(v.filter.matches);
  EXPECT_TRUE(v.filter.matches->empty());
  EXPECT_EQ(v.filter.matches_removed, 0u);
  EXPECT_EQ(v.state, StreamState::removed);
  LogView u("c");
  u.clear_removed("gone");
  EXPECT_FALSE(u.filter.matches);
}

}  // namespace
}  // namespace pemrow::logs
