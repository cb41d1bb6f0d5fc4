/*
 * Closes a POSIX file descriptor, ignoring the result of close.
 */
#include "platform/handle.h"

#include <unistd.h>

namespace pemrow::platform {

void close_handle(NativeHandle handle) { ::close(handle); }

}  // namespace pemrow::platform
