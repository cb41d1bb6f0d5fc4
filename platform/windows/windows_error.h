#pragma once
// A Windows error code as a system error carrying the system's own text.

#include <cstdint>

#include "core/error/error.h"

namespace pemrow::platform {

Error windows_error(std::uint32_t code);
// The calling thread's last error.
Error last_windows_error();

}  // namespace pemrow::platform
