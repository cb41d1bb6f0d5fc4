#pragma once
// Windows named pipes have no listening socket: a server creates instances, each of which takes
// one client. Tests play servers with these.

#include <string_view>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

// One more instance of the pipe, overlapped, byte mode, for local clients only. `first` refuses
// the pipe when another server already has instances of it; `max_instances` caps how many
// instances may exist at once (clients beyond them are answered busy).
Result<OwnedHandle> create_pipe_instance(std::string_view pipe_path, bool first, int max_instances);

// Waits until a client has connected to the instance (or had connected before the call).
Status wait_for_pipe_client(NativeHandle instance);

}  // namespace pemrow::platform
