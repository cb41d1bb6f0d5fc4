#include "core/sync/proto/frame_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "core/sync/proto/codec.h"

namespace pemrow::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes stream_of(const std::vector<Frame>& frames) {
  Bytes stream, one;
  for (const Frame& frame : frames) {
    encode_frame(one, frame);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  return stream;
}

Bytes length_prefix(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// What a reader made of a stream delivered in pieces: the frames it cut, in order, then how the
// input stood at its end.
struct Outcome {
  std::vector<Frame> frames;
  std::size_t held = 0;
  std::optional<OverLimit> refused;
  bool operator==(const Outcome&) const = default;
};

void take_all(FrameReader& reader, Outcome& outcome) {
  while (!outcome.refused) {
    auto body = take_body(reader);
    if (!body) {
      outcome.refused = body.error();
      return;
    }
    if (!*body) return;
    auto frame = decode_frame(**body);
    ASSERT_TRUE(frame) << frame.error().text;
    outcome.frames.push_back(std::move(*frame));
  }
}

// Delivers the stream in reads that end at the given offsets (and at its end), taking every whole
// frame after each read, as the agent and the blocking reader do.
Outcome cut(const Bytes& stream, std::vector<std::size_t> read_ends) {
  FrameReader reader = make_frame_reader();
  Outcome outcome;
  read_ends.push_back(stream.size());
  std::size_t at = 0;
  for (std::size_t read_end : read_ends) {
    while (at < read_end) {
      std::size_t added = add_bytes(reader, std::span(stream).subspan(at, read_end - at));
      // Full of bytes that cannot be cut: nothing more can be read.
      if (added == 0) break;
      at += added;
      take_all(reader, outcome);
    }
  }
  outcome.held = held(reader);
  return outcome;
}

std::vector<std::size_t> every(std::size_t step, std::size_t size) {
  std::vector<std::size_t> ends;
  for (std::size_t at = step; at < size; at += step) ends.push_back(at);
  return ends;
}

const std::vector<Frame> small = {
    Hello{1, 1000, 1000, "*.log\n"},
    Put{7, "a/b.txt", PutMode::replace, 0644, 5, 3, Base{2, 9}},
    Data{"abc"},
    Data{""},
    Overflow{},
    Entry{"e", EntryKind::symlink, 0777, 1, 0, "/abs"},
    Done{7, 5, 3, ""},
};

TEST(FrameReader, CutsWholeFramesHoweverTheReadsFall) {
  const Bytes stream = stream_of(small);
  struct Case {
    std::string name;
    Bytes stream;
    std::vector<std::size_t> read_ends;
    Outcome expected;
  };
  std::vector<Case> cases = {
      {"several frames in one read", stream, {}, {small}},
      {"one byte a read", stream, every(1, stream.size()), {small}},
      {"a body of exactly the limit", stream_of({Data{std::string(MAX_FRAME_BODY - 1, 'x')}, Overflow{}}), {},
       {{Data{std::string(MAX_FRAME_BODY - 1, 'x')}, Overflow{}}}},
      {"an end inside a frame's length", Bytes(stream.begin(), stream.begin() + 2), {}, {{}, 2}},
      {"an end inside a body", Bytes(stream.begin(), stream.end() - 1), {},
       {{small.begin(), small.end() - 1}, stream_of({small.back()}).size() - 1}},
  };
  // A split at every byte of the stream, the rest coming in the next read.
  for (std::size_t at = 1; at < stream.size(); ++at)
    cases.push_back({"split at " + std::to_string(at), stream, {at}, {small}});
  // Bytes after a refused length are never read as frames, however many come.
  Bytes refused = stream_of({Overflow{}});
  Bytes over = length_prefix(MAX_FRAME_BODY + 1);
  refused.insert(refused.end(), over.begin(), over.end());
  Bytes after = stream_of(small);
  refused.insert(refused.end(), after.begin(), after.end());
  cases.push_back({"a length over the limit after a frame, in one read", refused, {}, {{Overflow{}}, refused.size() - 5, OverLimit{MAX_FRAME_BODY + 1}}});
  cases.push_back({"a length over the limit read byte by byte", refused, every(1, refused.size()),
                   {{Overflow{}}, refused.size() - 5, OverLimit{MAX_FRAME_BODY + 1}}});

  for (const Case& c : cases) EXPECT_EQ(cut(c.stream, c.read_ends), c.expected) << c.name;
}

TEST(FrameReader, RefusesALengthOverTheLimitBeforeAnyBodyByte) {
  for (std::uint32_t length : {MAX_FRAME_BODY + 1, 0xFFFFFFFFu}) {
    FrameReader reader = make_frame_reader();
    Bytes prefix = length_prefix(length);
    add_bytes(reader, std::span(prefix).first(3));
    EXPECT_EQ(take_body(reader), std::nullopt);
    add_bytes(reader, std::span(prefix).last(1));
    auto body = take_body(reader);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), (OverLimit{length, MAX_FRAME_BODY}));
    // The stream is lost from there on: asked again, the reader refuses again.
    EXPECT_EQ(take_body(reader).error(), body.error());
  }
  EXPECT_EQ(over_limit_text(OverLimit{MAX_FRAME_BODY + 1}), "frame of 1114113 bytes is over the limit");
}

// Full frames back to back make the reader move what it holds of one to the front for room; every
// body must come out whole wherever the reads end.
TEST(FrameReader, LargeFramesStayWholeAcrossReadsOfAnySize) {
  std::vector<Frame> frames;
  for (int i = 0; i < 5; ++i) {
    std::string bytes(MAX_DATA_CHUNK, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 + i);
    frames.push_back(Put{static_cast<std::uint64_t>(i), "f", PutMode::create, 0644, 0, bytes.size(), std::nullopt});
    frames.push_back(Data{std::move(bytes)});
  }
  frames.push_back(Data{std::string(MAX_FRAME_BODY - 1, 'z')});
  frames.push_back(Done{1, 0, 0, ""});
  const Bytes stream = stream_of(frames);
  for (std::size_t read : {std::size_t{4093}, std::size_t{64 * 1024}, std::size_t{256 * 1024}, MAX_DATA_CHUNK + 7,
                           std::size_t{3 * 1024 * 1024}})
    EXPECT_EQ(cut(stream, every(read, stream.size())), (Outcome{frames})) << "reads of " << read;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read = fds[0], write = fds[1];
  }
  void close_write() {
    if (write >= 0) close(write);
    write = -1;
  }
  ~Pipe() {
    close(read);
    close_write();
  }
};

TEST(FrameReader, ReadsWholeFramesFromADescriptor) {
  struct Case {
    std::string name;
    Bytes stream;
    std::vector<Frame> frames;
    std::string ending;  // empty: the end of input between frames
  };
  const Bytes stream = stream_of(small);
  Bytes undecodable = stream_of({Overflow{}});
  undecodable.insert(undecodable.end(), {1, 0, 0, 0, 0});
  std::vector<Case> cases = {
      {"whole frames, then the end", stream, small, ""},
      {"an end inside a frame", Bytes(stream.begin(), stream.end() - 1), {small.begin(), small.end() - 1},
       "the input ended inside a frame"},
      {"a body that does not decode", undecodable, {Overflow{}}, "unknown frame kind 0"},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    // Written from a thread of its own: the stream is larger than a pipe holds.
    std::thread writer([&] {
      ASSERT_EQ(write(pipe.write, c.stream.data(), c.stream.size()), static_cast<ssize_t>(c.stream.size()));
      pipe.close_write();
    });
    FrameReader reader = make_frame_reader();
    std::vector<Frame> got;
    std::string ending;
    while (true) {
      auto frame = read_frame(pipe.read, reader);
      if (!frame) {
        ending = frame.error().text;
        break;
      }
      if (!*frame) break;
      got.push_back(std::move(**frame));
    }
    writer.join();
    EXPECT_EQ(got, c.frames) << c.name;
    EXPECT_EQ(ending, c.ending) << c.name;
  }
}

TEST(FrameReader, ADescriptorsOverLimitLengthIsRefusedWithoutWaitingForTheBody) {
  Pipe pipe;
  Bytes prefix = length_prefix(MAX_FRAME_BODY + 1);
  ASSERT_EQ(write(pipe.write, prefix.data(), prefix.size()), 4);
  // The writer stays open: a reader that waited for the body would wait here for good.
  FrameReader reader = make_frame_reader();
  auto body = read_frame_body(pipe.read, reader);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "frame of 1114113 bytes is over the limit");
}

}  // namespace
}  // namespace pemrow::sync
