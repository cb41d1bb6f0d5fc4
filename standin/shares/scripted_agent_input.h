#pragma once
// The frames a scripted agent of the tests reads on its standard input, one at a time.

#include <optional>
#include <utility>

#include "core/sync/proto/frame_reader.h"

namespace pemrow::sync {

// The next whole frame; none at the input's end, or on a frame that is over the limit or does not
// decode.
inline std::optional<Frame> next_frame(FrameReader& input) {
  auto frame = read_frame(0, input);
  if (!frame || !*frame) return std::nullopt;
  return std::move(**frame);
}

}  // namespace pemrow::sync
