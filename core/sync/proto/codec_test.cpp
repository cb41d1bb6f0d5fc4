/*
 * Checks the codec from both directions. Fixed byte sequences hold the wire format in place, round
 * trips show that encoding and decoding agree, and hand-built bodies reach the errors that
 * encode_frame would not normally produce. The round trips alone would not notice a change made to
 * both sides at once, which is what the fixed bytes are for.
 */
#include "core/sync/proto/codec.h"

#include <gtest/gtest.h>

namespace pemrow::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const Frame& frame) {
  Bytes out;
  encode_frame(out, frame);
  return out;
}

// Drops the four bytes of the length prefix, since decode_frame expects a body that begins with
// the kind byte.
Bytes body_of(const Frame& frame) {
  Bytes out = encoded(frame);
  return Bytes(out.begin() + 4, out.end());
}

// Gives "decoded" on success, so a body that is wrongly accepted shows up as a plain text
// difference.
std::string decode_error(const Bytes& body) {
  auto frame = decode_frame(body);
  return frame ? std::string("decoded") : frame.error().text;
}

// A body with the given kind and the raw little-endian pieces after it.
struct BodyBuilder {
  Bytes bytes;
  explicit BodyBuilder(std::uint8_t kind) { bytes.push_back(kind); }
  // T sets the width on the wire, so callers name it explicitly. Writes the bytes without using
  // the codec's own functions, so a mistake there is not repeated here.
  template <class T>
  BodyBuilder& integer(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return *this;
  }
  BodyBuilder& str(std::string_view s) {
    integer<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

TEST(FrameCodec, GoldenBytes) {
  EXPECT_EQ(encoded(Overflow{}), (Bytes{0x01, 0, 0, 0, 0x0F}));
  EXPECT_EQ(encoded(Scan{1}), (Bytes{0x09, 0, 0, 0, 0x0A, 1, 0, 0, 0, 0, 0, 0, 0}));
  // The live listing comes after every earlier kind, whose bytes stay as they were.
  EXPECT_EQ(encoded(List{1}), (Bytes{0x09, 0, 0, 0, 0x11, 1, 0, 0, 0, 0, 0, 0, 0}));
  // One kind byte and four u32 fields, the last being the length of the empty rules, make 17
  // bytes, or 0x11. With the prefix that is 21, and everything after the version is zero.
  Bytes hello{0x11, 0, 0, 0, 0x01, 0x01, 0, 0, 0};
  hello.resize(21, 0);
  EXPECT_EQ(encoded(Hello{1, 0, 0, ""}), hello);
  // A Put without a base carries base size 0 and time -1.
  Bytes put = encoded(Put{7, "a", PutMode::create, 0644, 5, 3, std::nullopt});
  // The 50 is the body without the path's bytes: kind 1, id 8, path length 4, put mode 1, mode 4,
  // time 8, size 8 and base 16. The path "a" adds one.
  ASSERT_EQ(put.size(), 4u + 50 + 1);
  EXPECT_EQ(Bytes(put.end() - 16, put.end()),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FrameCodec, EveryKindRoundTrips) {
  // Includes the extremes of the integer types, a negative time, empty and binary data, and a link
  // target that would be refused as a path. The binary string is given its length because it
  // begins with a NUL.
  std::vector<Frame> frames = {
      Hello{1, 1000, 1000, "*.log\n"},
      Put{1, "a/b.txt", PutMode::replace, 0755, -1'000'000'001, 12, Base{7, 99}},
      Put{2, "x", PutMode::in_place, 0600, INT64_MAX, 0, std::nullopt},
      Data{std::string("\0\1\2", 3)},
      Data{""},
      Mkdir{3, "d", 01777},
      Remove{4, "d/e"},
      Rename{5, "a", "b/c"},
      Symlink{6, "l", "../../etc/passwd"},
      Chmod{0, "f", 0644},
      Done{8, INT64_MIN, UINT64_MAX, "Permission denied (os error 13)"},
      Scan{9},
      Entry{"e/f", EntryKind::symlink, 0777, 1, 0, "/abs"},
      Fetch{10, ".hidden/x"},
      Owner{11, 0xFFFFFFFF, 0},
      Ignore{12, ""},
      Overflow{},
      Notice{"héllo"},
      List{13},
  };
  for (const Frame& frame : frames) {
    auto back = decode_frame(body_of(frame));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, frame) << "kind " << int(frame_kind(frame));
  }
}

TEST(FrameCodec, DecodeErrors) {
  struct Case {
    Bytes body;
    std::string error;
  };
  // 0 and 18 lie just outside the accepted kinds. Several bodies stop right after the bad field,
  // which also shows that the first error is kept: the later reads would otherwise report a
  // truncated frame.
  std::vector<Case> cases = {
      {{}, "truncated frame"},
      {{1}, "truncated frame"},
      {{0}, "unknown frame kind 0"},
      {{18}, "unknown frame kind 18"},
      {{255}, "unknown frame kind 255"},
      {BodyBuilder(2).integer<std::uint64_t>(1).str("a").integer<std::uint8_t>(3).bytes, "bad put mode"},
      {BodyBuilder(11).str("a").integer<std::uint8_t>(4).bytes, "bad entry kind"},
      {BodyBuilder(16).str("\xC3").bytes, "string is not UTF-8"},
      {BodyBuilder(16).str("\xED\xA0\x80").bytes, "string is not UTF-8"},
      // A length running past the body is truncation, not trailing bytes.
      {BodyBuilder(16).integer<std::uint32_t>(100).str("x").bytes, "truncated frame"},
      {[] { auto b = BodyBuilder(5).integer<std::uint64_t>(1).str("a").bytes; b.push_back(0); return b; }(),
       "bytes after the frame body"},
      // The first failing field decides: a bad path before a bad mode.
      {BodyBuilder(2).integer<std::uint64_t>(1).str("/a").integer<std::uint8_t>(9).bytes, "refused path /a"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.body), c.error);
}

TEST(FrameCodec, PathRules) {
  // The string with a NUL is built with its length, or it would end at "a" and be a good path.
  for (std::string bad : std::vector<std::string>{"a//b", "/a", "a/", "./a", "a/./b", "a/..", "..", ".", "a\\b", std::string("a\0b", 3), ""}) {
    auto body = BodyBuilder(5).integer<std::uint64_t>(1).str(bad).bytes;
    EXPECT_EQ(decode_error(body), "refused path " + bad);
  }
  for (std::string good : std::vector<std::string>{"a/.../b", ".hidden/x", "a", "..a/b.."})
    EXPECT_TRUE(decode_frame(BodyBuilder(5).integer<std::uint64_t>(1).str(good).bytes)) << good;
  // Link targets are plain strings.
  EXPECT_TRUE(decode_frame(body_of(Symlink{1, "l", "../x"})));
  EXPECT_TRUE(decode_frame(body_of(Symlink{1, "l", "/etc/x"})));
}

TEST(FrameCodec, BaseOfMinusOneMeansNoBase) {
  // The base size is 7 on purpose: only the time of -1 may decide that there is no base.
  auto body = BodyBuilder(2).integer<std::uint64_t>(1).str("f").integer<std::uint8_t>(0).integer<std::uint32_t>(0644)
                  .integer<std::int64_t>(5).integer<std::uint64_t>(0).integer<std::uint64_t>(7).integer<std::int64_t>(-1).bytes;
  auto frame = decode_frame(body);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(std::get<Put>(*frame).base.has_value());
}

TEST(FrameCodec, DataTakesTheRestOfTheBodyUpToTheLimit) {
  // A body of the kind byte alone is a valid, empty Data frame.
  EXPECT_EQ(std::get<Data>(*decode_frame(Bytes{3})).bytes, "");
  Bytes full(MAX_FRAME_BODY, 0x41);
  full[0] = 3;
  auto frame = decode_frame(full);
  ASSERT_TRUE(frame);
  // The kind byte counts towards the limit, so the data can be at most one byte shorter than the
  // body.
  EXPECT_EQ(std::get<Data>(*frame).bytes.size(), MAX_FRAME_BODY - 1u);
}

}  // namespace
}  // namespace pemrow::sync
