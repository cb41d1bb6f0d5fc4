#pragma once
// Named pipes, in the terms of the Windows named-pipe API: a pipe is named by its path text
// `\\.\pipe\NAME`; a client open answers connected, not found, busy or failed; the server's user
// can be compared with ours. The Linux backend serves a pipe as a Unix stream socket named NAME in
// the user's runtime folder.

#include <filesystem>
#include <string_view>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

enum class PipeOpenKind {
  connected,  // `handle` is the client end: a duplex byte stream
  not_found,  // no pipe of that name
  busy,       // every instance of the pipe is busy; `error` is the system's busy error
  failed,     // `error` says why
};

struct PipeOpenAttempt {
  PipeOpenKind kind = PipeOpenKind::failed;
  OwnedHandle handle;
  Error error;
};

// One attempt at opening the client end of a pipe, without waiting. The handle is non-blocking.
PipeOpenAttempt try_open_pipe(std::string_view pipe_path);

// Success when the process serving the pipe runs as the current user; otherwise the
// permission-denied refusal, or the system error when the server cannot be identified.
Status ensure_pipe_server_is_current_user(NativeHandle client);

inline constexpr std::string_view foreign_pipe_server_text =
    "the pipe's server runs as another user; refusing to talk to it";

// The listening end of a pipe: a non-blocking handle whose accepted connections are clients of
// `pipe_path`. Fails when another server already serves that pipe. `backlog` is how many
// connections may wait to be accepted before further opens are answered busy. On Windows the
// handle is the pipe's first instance and `backlog` the most instances it may have
// (platform/windows/pipe_instance.h makes the others).
Result<OwnedHandle> create_pipe_server(std::string_view pipe_path, int backlog = 64);

// Where the pipe of that path lives on this system (the socket path; the Linux backend only). `for_server` creates
// the per-user folder when it is missing and refuses one that is not private to the user.
Result<std::filesystem::path> pipe_socket_path(std::string_view pipe_path, bool for_server);

}  // namespace pemrow::platform
