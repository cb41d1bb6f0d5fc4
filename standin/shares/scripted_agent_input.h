#pragma once
// The frames a scripted agent of the tests reads on its standard input, one at a time.

#include <unistd.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/sync/proto/codec.h"

namespace pemrow::sync {

// The next whole frame, reading more into `buffer` as needed; none at the input's end or on a
// frame that does not decode.
inline std::optional<Frame> next_frame(std::vector<std::uint8_t>& buffer) {
  while (true) {
    if (buffer.size() >= 4) {
      std::uint32_t length;
      std::memcpy(&length, buffer.data(), 4);
      if (buffer.size() >= 4 + std::size_t{length}) {
        auto frame = decode_frame(std::span(buffer.data() + 4, length));
        buffer.erase(buffer.begin(), buffer.begin() + 4 + length);
        if (!frame) return std::nullopt;
        return *frame;
      }
    }
    std::uint8_t chunk[65536];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.insert(buffer.end(), chunk, chunk + n);
  }
}

}  // namespace pemrow::sync
