#pragma once

#include <string_view>

#include "link/pipes/connect_pipe.h"

namespace pemrow::pipes {

// How long an open waits while every instance of the pipe is busy.
inline constexpr std::chrono::seconds open_pipe_timeout{2};

// Opens a supervisor pipe with the 2-second deadline; a failure carries the context "open {path}".
// Not found passes through without context: each caller names that state in its own words.
Task<OpenOutcome> open_pipe(std::string_view pipe_path);

}  // namespace pemrow::pipes
