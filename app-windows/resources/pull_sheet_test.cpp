/*
 * Feeds progress lines as JSON text through PullState and compares the resulting view, often as a
 * whole dumped string. The cases follow a pull from its first line through failure, completion,
 * cancelling and reset, with one test for sums near the integer limit. The last test is separate
 * and covers the byte-size texts.
 */
#include "app-windows/resources/pull_sheet.h"

#include <gtest/gtest.h>

#include "app-windows/resources/disk_size_text.h"
#include "core/json/json.h"

namespace pemrow::resources {
namespace {

// A line that does not parse marks the test as failed but does not stop it; an empty PullLine
// takes its place.
PullLine line(std::string text) {
  auto read = json::read_text<PullLine>(text);
  EXPECT_TRUE(read) << text;
  return read ? *read : PullLine{};
}

// Returns the state after the given lines without calling finish, so each test chooses the ending
// itself.
PullState pulling(std::initializer_list<std::string> lines) {
  PullState state;
  state.start("busybox");
  for (const auto& text : lines) state.apply_line(line(text));
  return state;
}

// The 0.85 case: a reaches 70 of 100, its total kept from the first line, and b's 500 counts as
// 100, giving 170 / 200. In the next case "Verifying Checksum" lifts a from 10 to 100, and b adds
// no size, so the result is 100 / 100. In the last, a line without a status creates no layer, and
// an empty id changes the status text alone, so the fraction stays null.
TEST(PullSheet, FractionAndStatusFromTheLayerLines) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<double> fraction;
    std::string status;
  } cases[] = {
      {{}, std::nullopt, "Contacting the registry\u2026"},
      {{R"({"status":"Pulling from library/busybox","id":"latest"})"}, std::nullopt, "Pulling from library/busybox"},
      {{R"({"status":"Pulling fs layer","id":"a"})", R"({"status":"Pulling fs layer","id":"b"})",
        R"({"status":"Pulling fs layer","id":"c"})"},
       0.0, "Pulling fs layer 0 of 3 layers"},
      {{R"({"status":"Pulling fs layer","id":"b"})",
        R"({"status":"Downloading","id":"a","progressDetail":{"current":50,"total":100}})"},
       0.5, "Downloading 0 of 2 layers"},
      // A current past its total counts as the total; a detail member absent keeps the old value.
      {{R"({"status":"Downloading","id":"a","progressDetail":{"current":30,"total":100}})",
        R"({"status":"Downloading","id":"b","progressDetail":{"current":500,"total":100}})",
        R"({"status":"Downloading","id":"a","progressDetail":{"current":70}})"},
       0.85, "Downloading 0 of 2 layers"},
      {{R"({"status":"Downloading","id":"a","progressDetail":{"current":10,"total":100}})",
        R"({"status":"Verifying Checksum","id":"a"})", R"({"status":"Already exists","id":"b"})"},
       1.0, "Already exists 2 of 2 layers"},
      {{R"({"status":"Already exists","id":"a"})"}, 0.0, "Already exists 1 of 1 layer"},
      // Podman's lines carry no sizes.
      {{R"({"status":"Pulling fs layer","progressDetail":{},"id":"a"})", R"({"status":"Download complete","progressDetail":{},"id":"a"})"},
       0.0, "Download complete 1 of 1 layer"},
      {{R"({"id":"a"})", R"({"status":"Resolving","id":""})"}, std::nullopt, "Resolving"},
  };
  for (const auto& c : cases) {
    PullState state;
    state.start("busybox");
    for (const auto& text : c.lines) state.apply_line(line(text));
    auto view = pull_view(state);
    std::string where = c.lines.empty() ? "(none)" : c.lines.back();
    if (c.fraction)
      EXPECT_DOUBLE_EQ(view["fraction"].get<double>(), *c.fraction) << where;
    else
      EXPECT_TRUE(view["fraction"].is_null()) << where;
    EXPECT_EQ(view["status"], c.status) << where;
    EXPECT_EQ(view["phase"], "pulling");
  }
}

// Two totals at the 64-bit maximum already overflow an integer sum. As reals, half of the maximum
// on each of two layers still gives 0.5.
TEST(PullSheet, HugeLayerSizesNeverOverflowTheSums) {
  const std::string max = "9223372036854775807";
  auto downloading = [&](const char* id, const std::string& current, const std::string& total) {
    return R"({"status":"Downloading","id":")" + std::string(id) + R"(","progressDetail":{"current":)" + current +
           R"(,"total":)" + total + "}}";
  };
  struct Case {
    std::vector<std::string> lines;
    double fraction;
  } cases[] = {
      {{downloading("a", max, max), downloading("b", "0", max)}, 0.5},
      {{downloading("a", max, max), downloading("b", max, max), downloading("c", "0", max)}, 2.0 / 3.0},
      {{downloading("a", max, max), downloading("b", "1", "1")}, 1.0},
      {{downloading("a", "4611686018427387904", max), downloading("b", "4611686018427387904", max)}, 0.5},
  };
  for (const auto& c : cases) {
    PullState state;
    state.start("busybox");
    for (const auto& text : c.lines) state.apply_line(line(text));
    // Compared with a tolerance because sizes this large are rounded when converted to double.
    EXPECT_NEAR(pull_view(state)["fraction"].get<double>(), c.fraction, 1e-9) << c.lines.front();
  }
}

// The fraction stays at 1 / 4: the "Pull complete" line after the error would have raised it to 4
// / 4 but is ignored, and finish without an error does not turn the failure into done. The message
// in errorDetail wins over the plain "error" member, which is used when it stands alone.
TEST(PullSheet, AnErrorLineFailsThePullForGood) {
  PullState state = pulling({R"({"status":"Downloading","id":"a","progressDetail":{"current":1,"total":4}})",
                             R"({"errorDetail":{"message":"manifest unknown"},"error":"other text"})",
                             R"({"status":"Pull complete","id":"a"})"});
  state.finish(std::nullopt);
  auto view = pull_view(state);
  EXPECT_EQ(view.dump(),
            R"({"error":"manifest unknown","fraction":0.25,"phase":"failed","reference":"busybox","status":"Downloading 0 of 1 layer"})");
  PullState plain = pulling({R"({"error":"plain error"})"});
  EXPECT_EQ(plain.error, "plain error");
}

TEST(PullSheet, EndsCancelResetAndANewStart) {
  PullState done = pulling({R"({"status":"Already exists","id":"a"})"});
  done.finish(std::nullopt);
  // The layer had no size, so its fraction was 0.0 until finish set it to 1.0.
  EXPECT_EQ(pull_view(done).dump(),
            R"({"error":null,"fraction":1.0,"phase":"done","reference":"busybox","status":"Pulled busybox"})");

  // A pull can fail before any line has arrived, for instance when the engine cannot be reached.
  PullState broken = pulling({});
  broken.finish("Container Services are not running");
  EXPECT_EQ(broken.phase, Phase::failed);
  EXPECT_EQ(broken.error, "Container Services are not running");

  // Cancelled: what arrives afterwards changes nothing.
  PullState cancelled = pulling({R"({"status":"Downloading","id":"a","progressDetail":{"current":1,"total":2}})"});
  // PullState has no method for cancelling, so whoever holds it sets the phase directly.
  cancelled.phase = Phase::cancelled;
  cancelled.apply_line(line(R"({"status":"Pull complete","id":"a"})"));
  cancelled.finish(std::nullopt);
  // Aborting a pull can itself end in an error, which must not turn the cancelled sheet into a
  // failed one.
  cancelled.finish("read: Operation canceled");
  EXPECT_EQ(pull_view(cancelled).dump(),
            R"({"error":null,"fraction":0.5,"phase":"cancelled","reference":"busybox","status":"Cancelled"})");

  // Reset does nothing while pulling, empties the sheet afterwards, and keeps the generation.
  PullState state = pulling({});
  std::uint64_t generation = state.generation;
  state.reset();
  EXPECT_EQ(state.phase, Phase::pulling);
  // Ends the pull first, because reset is refused while the phase is pulling.
  state.finish(std::nullopt);
  state.reset();
  EXPECT_EQ(pull_view(state).dump(),
            R"({"error":null,"fraction":null,"phase":"idle","reference":"","status":"Contacting the registry…"})");
  // If reset cleared the generation, a later start could reuse a number that an old task still
  // holds.
  EXPECT_EQ(state.generation, generation);
  state.start("busybox:1");
  EXPECT_EQ(state.generation, generation + 1);
}

// The unit is chosen before rounding: 999'999 is 999.999 KB and becomes "1000 KB", not "1.0 MB".
// Below a hundred one decimal is kept, so 99.94 MB reads "99.9 MB", and from a hundred up there is
// none. Negative sizes count as zero, and the two formats differ only under 1000, in "bytes"
// against "B".
TEST(DiskSizeText, DecimalUnitsOneDecimalBelowAHundred) {
  struct Case {
    std::int64_t bytes;
    std::string disk, usage;
  } cases[] = {
      {0, "0 bytes", "0 B"},
      {999, "999 bytes", "999 B"},
      {-5, "0 bytes", "0 B"},
      {1000, "1.0 KB", "1.0 KB"},
      {999'999, "1000 KB", "1000 KB"},
      {1'000'000, "1.0 MB", "1.0 MB"},
      {99'940'000, "99.9 MB", "99.9 MB"},
      {999'999'999, "1000 MB", "1000 MB"},
      {1'000'000'000, "1.0 GB", "1.0 GB"},
      {150'000'000'000, "150 GB", "150 GB"},
      {2'500'000'000'000, "2.5 TB", "2.5 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_disk_size(true, c.bytes), c.disk) << c.bytes;
    EXPECT_EQ(format_usage_size(c.bytes), c.usage) << c.bytes;
  }
  // With false as the first argument the result is a dash, whatever the byte count.
  EXPECT_EQ(format_disk_size(false, 5), "\u2014");
}

}  // namespace
}  // namespace pemrow::resources
