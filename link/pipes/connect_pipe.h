#pragma once
// Opening the client end of a supervisor pipe: three outcomes (connected, not found, failed), a
// bounded wait while every instance is busy, and a refusal of any pipe whose server runs as
// another user, made before a byte is written.

#include <chrono>
#include <optional>
#include <string_view>

#include "core/error/error.h"
#include "core/runtime/task.h"
#include "platform/pipe_stream.h"

namespace pemrow::pipes {

// A connected pipe: a duplex byte stream whose reads and writes are awaited on the runtime.
using PipeStream = platform::PipeStream;

enum class OpenKind { connected, not_found, failed };

struct OpenOutcome {
  OpenKind kind = OpenKind::failed;
  std::optional<PipeStream> pipe;  // connected
  Error error;                     // failed
};

// How long a busy pipe is waited for between attempts.
inline constexpr std::chrono::milliseconds busy_retry_interval{20};

// Opens the pipe, retrying every 20 ms while it is busy until `timeout` has passed (a zero
// timeout makes one attempt). The stream is bound to the awaiting task's executor.
Task<OpenOutcome> connect_pipe(std::string_view pipe_path, std::chrono::steady_clock::duration timeout);

}  // namespace pemrow::pipes
