/*
 * Closes a native handle with CloseHandle, whose result is dropped.
 */
#include "platform/handle.h"

#include <windows.h>

namespace pemrow::platform {

void close_handle(NativeHandle handle) { ::CloseHandle(handle); }

}  // namespace pemrow::platform
