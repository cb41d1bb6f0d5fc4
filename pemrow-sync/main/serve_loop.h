#pragma once
// The serve session: one thread waiting on standard input and the change notifications at once.

#include <cstdint>

#include "core/error/error.h"
#include "core/sync/proto/frame_reader.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

inline constexpr std::size_t READ_CHUNK = 256 * 1024;
inline constexpr std::chrono::seconds RESCAN_INTERVAL{2};

// A Put at least this large takes its Data bodies straight from the pipe into the file.
inline constexpr std::uint64_t SPLICE_AT_LEAST = 256 * 1024;

// Cuts every whole frame out of the reader and applies it.
Status consume_frames(ServeState& state, FrameReader& frames);
// Runs until the end of input (success) or the error that ends the session.
Status serve_loop(ServeState& state, int input_fd);

}  // namespace pemrow::sync
