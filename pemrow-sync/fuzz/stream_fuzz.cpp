// Fuzz target: any stream is cut into the same frames, the same refusal and the same unfinished
// rest however its reads fall, and every body the reader hands out lies within what was read.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/sync/proto/frame_reader.h"

namespace {

using namespace pemrow::sync;

struct Cut {
  std::vector<std::vector<std::uint8_t>> bodies;
  std::optional<OverLimit> refused;
  std::size_t held = 0;
  bool operator==(const Cut&) const = default;
};

Cut cut_in_reads_of(std::span<const std::uint8_t> stream, std::size_t read) {
  FrameReader reader = make_frame_reader();
  Cut cut;
  while (!stream.empty() && !cut.refused) {
    std::size_t added = add_bytes(reader, stream.first(std::min(read, stream.size())));
    if (added == 0) std::abort();  // a reader holding no whole frame always has room
    stream = stream.subspan(added);
    while (true) {
      auto body = take_body(reader);
      if (!body) {
        cut.refused = body.error();
        break;
      }
      if (!*body) break;
      cut.bodies.emplace_back((*body)->begin(), (*body)->end());
    }
  }
  // What a refusal leaves unread counts as held, as if it had come in the same reads.
  cut.held = held(reader) + stream.size();
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto stream = std::span(data, size);
  Cut whole = cut_in_reads_of(stream, FRAME_READER_CAPACITY);
  for (std::size_t read : {1, 3, 4, 5, 64, 4096})
    if (!(cut_in_reads_of(stream, read) == whole)) std::abort();
  return 0;
}
