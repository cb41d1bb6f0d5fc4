#pragma once
// The serve session: one thread waiting on standard input and the change notifications at once.

#include <cstdint>
#include <vector>

#include "core/error/error.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

inline constexpr std::size_t READ_CHUNK = 256 * 1024;
inline constexpr std::size_t COMPACT_AFTER_CONSUMED = 1024 * 1024;
inline constexpr std::chrono::seconds RESCAN_INTERVAL{2};

// Bytes read from the supervisor and not yet consumed.
struct InputBuffer {
  std::vector<std::uint8_t> bytes;
  std::size_t consumed = 0;
  // Bytes of a Data frame's body still in the pipe, taken straight into the Put's file: only while
  // nothing else is buffered.
  std::uint64_t body_in_pipe = 0;
};
// A Put at least this large takes its Data bodies straight from the pipe into the file.
inline constexpr std::uint64_t SPLICE_AT_LEAST = 256 * 1024;

// Cuts every complete frame out of the buffer and applies it.
Status consume_frames(ServeState& state, InputBuffer& input);
// Runs until the end of input (success) or the error that ends the session.
Status serve_loop(ServeState& state, int input_fd);

}  // namespace pemrow::sync
