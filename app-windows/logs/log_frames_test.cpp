/*
 * Drives the path from reply bytes to finished lines layer by layer: stamps parsed alone, the
 * content type judged, frames demultiplexed, lines assembled and taken in batches. The helpers
 * build frames as the engine sends them and copy each batch into comparable values, so one
 * expected list holds however the bytes were divided. Where only line rules matter the assembler
 * is fed directly; where headers count the bytes go through the demultiplexer first. Stamps are
 * compared as nanoseconds since 1970 in UTC.
 */
#include "app-windows/logs/log_frames.h"

#include <gtest/gtest.h>

#include "app-windows/logs/log_timestamp.h"

namespace pemrow::logs {
namespace {

// An offset is subtracted to reach UTC, so 12:00:00+02:00 equals 10:00:00Z. Fields that overrun
// roll forward: February 31 of 2024 lands on March 2, and second 60 on the first second of the
// next year. The last two rows stand on either side of the largest signed 64-bit value.
TEST(LogTimestamp, ReadsRfc3339WithAZoneAndAtMostNineDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ns;
    // Bytes the stamp covers, zone included but not the space after it: 19 for date and time, 2
    // for ".5" and 1 for "Z" make 22. Refused rows leave it 0, and it is not compared for them.
    std::size_t taken = 0;
  } cases[] = {
      {"2024-05-01T10:00:00.5Z hello", 1714557600500000000, 22},
      {"2024-05-01T12:00:00+02:00 x", 1714557600000000000, 25},
      {"2024-05-01T08:30:00-01:30", 1714557600000000000, 25},
      {"2024-05-01T10:00:00.123456789Z", 1714557600123456789, 30},
      {"1970-01-01T00:00:00Z", 0, 20},
      {"2024-02-31T00:00:00Z", 1709337600000000000, 20},  // the day is not checked against the month
      {"2016-12-31T23:59:60Z", 1483228800000000000, 20},  // a leap second
      {"2024-05-01T10:00:00.1234567891Z", std::nullopt},   // ten digits
      {"2024-05-01T10:00:00.25Z", 1714557600250000000, 23},
      {"2024-05-01T10:00:00", std::nullopt},                // no zone
      {"2024-05-01T10:00:00.Z", std::nullopt},
      {"2024-05-01T10:00:00+0200", std::nullopt},
      {"2024-13-01T10:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01 10:00:00Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},  // before the epoch
      {"1970-01-01T00:30:00+01:00", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},  // beyond 64 bits of nanoseconds
      {"2262-04-11T23:47:16.854775807Z", 9223372036854775807, 30},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
  };
  // A reader that keeps the last date and time read gives the same answers line after line, the
  // neighbours in the table sharing their first 19 bytes or not.
  StampReader reader;
  for (const auto& c : cases) {
    // The reader is asked twice so that its second answer comes straight after the same text,
    // while its first follows the previous row, which may have been refused.
    for (const auto& got : {parse_log_timestamp(c.text), reader.read(c.text), reader.read(c.text)}) {
      if (!c.ns) {
        EXPECT_FALSE(got) << c.text;
        continue;
      }
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->ns, *c.ns) << c.text;
      EXPECT_EQ(got->taken, c.taken) << c.text;
    }
  }
  // 2000-01-01 is day 10957; January's 31 days and the leap February's 29 bring March 1 to 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
}

TEST(LogFrames, TheMultiplexedTypeIsToldByItsPrefixInAnyCase) {
  EXPECT_TRUE(is_multiplexed_stream("application/vnd.docker.multiplexed-stream"));
  EXPECT_TRUE(is_multiplexed_stream("Application/VND.Docker.Multiplexed-Stream; charset=x"));
  EXPECT_FALSE(is_multiplexed_stream("application/octet-stream"));
  EXPECT_FALSE(is_multiplexed_stream("application/vnd.docker.raw-stream"));
  EXPECT_FALSE(is_multiplexed_stream(std::nullopt));
  // The prefix matches here, but the trailing DEL byte is not visible ASCII, so the whole value is
  // refused.
  EXPECT_FALSE(is_multiplexed_stream("application/vnd.docker.multiplexed-stream\x7f"));
}

// Builds one frame: the stream byte, three zero bytes, the payload size with its highest byte
// first, then the payload. A payload of 300 bytes gets the size bytes 0, 0, 1, 44.
std::string frame(std::uint8_t stream, std::string_view payload) {
  std::string out{static_cast<char>(stream), 0, 0, 0};
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  return out + std::string(payload);
}

// Owns a copy of the text, as a batch line holds only an offset and a length into its batch's
// shared text and means nothing once that batch is gone.
struct Seen {
  std::int64_t ts;
  std::string text;
  int stream;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> lines_of(const LineBatch& batch) {
  std::vector<Seen> out;
  for (const auto& l : batch.lines) out.push_back({l.ts, batch.text.substr(l.offset, l.len), l.stream});
  return out;
}

// Feeds the bytes cut at every position in turn; every cut must give the same lines.
std::vector<Seen> demux_cut(const std::string& bytes, std::size_t cut) {
  FrameDemux demux;
  LineAssembler lines;
  std::vector<Seen> all;
  // The batch is taken after each part, so a line begun in the first part must survive inside the
  // assembler to appear in the second batch.
  for (auto part : {std::string_view(bytes).substr(0, cut), std::string_view(bytes).substr(cut)}) {
    demux.feed(part, lines);
    auto got = lines_of(lines.take_batch());
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

TEST(LogFrames, HeadersAndPayloadsSplitAnywhereGiveTheSameLines) {
  // The empty frame must add no line and leave the next header aligned. Streams 0 and 3 both come
  // out as stdout, and the carriage return before the first line's end is not part of its text.
  const std::string bytes = frame(1, "2024-05-01T10:00:00.5Z hello\r\n") + frame(2, "2024-05-01T10:00:01Z oops\n") +
                            frame(0, "") + frame(3, "2024-05-01T10:00:02Z three\n") +
                            frame(0, "2024-05-01T10:00:03Z zero\n");
  const std::vector<Seen> expected = {{1714557600500000000, "hello", 1},
                                      {1714557601000000000, "oops", 2},
                                      {1714557602000000000, "three", 1},
                                      {1714557603000000000, "zero", 1}};
  // Both ends are included, so the cuts at 0 and at the full size also feed an empty part.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) ASSERT_EQ(demux_cut(bytes, cut), expected) << "cut at " << cut;
}

// The greatest stamp starts at 0, which the first line gets. A stamp with ten digits, or one with
// no space after it, is not taken off: the line keeps its full text and borrows 10:00:00 from the
// line before.
TEST(LogFrames, ALineWithoutAStampTakesTheGreatestSoFar) {
  LineAssembler lines;
  lines.feed(1, "no stamp\n2024-05-01T10:00:00Z a\n2024-05-01T10:00:00.1234567891Z ten digits\n");
  lines.feed(1, "2024-05-01T10:00:00Zno space\n");
  EXPECT_EQ(lines_of(lines.take_batch()),
            (std::vector<Seen>{{0, "no stamp", 1},
                               {1714557600000000000, "a", 1},
                               {1714557600000000000, "2024-05-01T10:00:00.1234567891Z ten digits", 1},
                               {1714557600000000000, "2024-05-01T10:00:00Zno space", 1}}));
}

TEST(LogFrames, LongLinesKeepTheirFirst64KiBWhetherWholeOrInPieces) {
  // The stamp and its space take 21 bytes. An unfinished line keeps up to 65574 bytes, which
  // leaves 65553 after the stamp, still enough to fill the text limit of 65536 when the line
  // arrives in pieces.
  const std::string stamp = "2024-05-01T10:00:00Z ";
  const std::string line = stamp + std::string(100000, 'x') + "\n";
  for (std::size_t piece : {line.size(), std::size_t{7000}, std::size_t{1}}) {
    LineAssembler lines;
    for (std::size_t at = 0; at < line.size(); at += piece) lines.feed(1, std::string_view(line).substr(at, piece));
    auto batch = lines.take_batch();
    ASSERT_EQ(batch.lines.size(), 1u) << piece;
    EXPECT_EQ(batch.lines[0].len, line_text_limit) << piece;
    EXPECT_EQ(batch.lines[0].ts, 1714557600000000000) << piece;
  }
}

TEST(LogFrames, AnUnfinishedLineIsPendingWhileTheOtherStreamFinishesOne) {
  LineAssembler lines;
  lines.feed(1, "2024-05-01T10:00:05Z half of it");
  lines.feed(2, "2024-05-01T10:00:06Z err line\n");
  auto batch = lines.take_batch();
  EXPECT_EQ(lines_of(batch), (std::vector<Seen>{{1714557606000000000, "err line", 2}}));
  // The stdout line is older than the stderr line already finished, and the pending stamp is how
  // the batch tells so. Once complete, it keeps its own 10:00:05 although 10:00:06 has been seen.
  EXPECT_EQ(batch.pending[0], 1714557605000000000);
  EXPECT_FALSE(batch.pending[1]);
  lines.feed(1, " and the rest\n");
  batch = lines.take_batch();
  EXPECT_EQ(lines_of(batch), (std::vector<Seen>{{1714557605000000000, "half of it and the rest", 1}}));
  EXPECT_FALSE(batch.pending[0]);
}

}  // namespace
}  // namespace pemrow::logs
