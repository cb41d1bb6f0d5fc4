/*
 * Names the user by effective id: 1000 gives "S-1-22-1-1000".
 */
#include "platform/user.h"

#include <unistd.h>

namespace pemrow::platform {

Result<std::string> current_user_sid() { return "S-1-22-1-" + std::to_string(::geteuid()); }

}  // namespace pemrow::platform
