#pragma once
// SHA-256 of a byte string.

#include <array>
#include <cstdint>
#include <string_view>

namespace pemrow::platform {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace pemrow::platform
