#pragma once
// The agent's output as whole frame bodies, read by the mirror's reader thread.

#include <cstdint>
#include <optional>
#include <vector>

namespace pemrow::standin {

// Reads one whole frame body off the agent's output (`buffer` keeps what was read past it); none
// at its end, or where the agent announces a frame over the limit.
std::optional<std::vector<std::uint8_t>> read_body(int fd, std::vector<std::uint8_t>& buffer);

}  // namespace pemrow::standin
