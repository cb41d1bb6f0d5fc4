#pragma once
// The identity of the user the program runs as.

#include <string>

#include "core/error/error.h"

namespace pemrow::platform {

// The user's security identifier in its string form, beginning "S-1-". A Unix user is written
// S-1-22-1-<uid>, the form Unix users are given where the two worlds meet.
Result<std::string> current_user_sid();

}  // namespace pemrow::platform
