#pragma once
// How long a feed transfer may take, so that a server that trickles cannot hold a check for ever:
// a grace from the start of the request, then, on average since the grace ended, at least a floor
// rate (none: the whole transfer must be over within the grace). A large download is thereby given
// time in proportion to its size; a small manifest gets a fixed limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pemrow::updates {

struct TransferLimit {
  std::chrono::nanoseconds grace{};
  std::uint64_t floor_rate = 0;  // bytes a second after the grace; 0: none, the grace is all
};

// The clock a limit is measured on; tests drive their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The text of a transfer that has fallen behind its limit after `elapsed` with `received` bytes
// of the body, or none while it keeps up.
std::optional<std::string> over_limit(const TransferLimit& limit, std::chrono::nanoseconds elapsed,
                                      std::uint64_t received);

}  // namespace pemrow::updates
