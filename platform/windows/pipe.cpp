/*
 * Opens named pipes as a client, checks who serves them, and creates the server's instances. A
 * client calls try_open_pipe, which makes one attempt without waiting and sorts the outcome, then
 * passes the connected handle to ensure_pipe_server_is_current_user. A server creates an instance
 * and waits on it for a client. Handles on both sides are opened for overlapped use, so reads and
 * writes on them need an OVERLAPPED.
 */
#include "platform/pipe.h"

#include <windows.h>

#include "platform/handle.h"
#include "platform/windows/pipe_instance.h"
#include "platform/windows/process_user.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"

namespace pemrow::platform {
namespace {

constexpr std::string_view pipe_prefix = "\\\\.\\pipe\\";

// Only pipe paths are opened: the same call would otherwise open files and devices.
bool is_pipe_path(std::string_view path) {
  // The bare prefix names no pipe, so at least one more character is required.
  return path.starts_with(pipe_prefix) && path.size() > pipe_prefix.size();
}

}  // namespace

PipeOpenAttempt try_open_pipe(std::string_view pipe_path) {
  PipeOpenAttempt attempt;
  if (!is_pipe_path(pipe_path)) {
    attempt.error = windows_error(ERROR_INVALID_NAME);
    return attempt;
  }
  // Identification only: the server may learn who we are but cannot act as us.
  HANDLE handle = ::CreateFileW(to_wide(pipe_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    attempt.kind = PipeOpenKind::connected;
    attempt.handle.reset(handle);
    return attempt;
  }
  // The error is read before any other system call can replace it.
  DWORD code = ::GetLastError();
  switch (code) {
    // An absent pipe is an outcome of its own and carries no error; busy and failed attempts do.
    case ERROR_FILE_NOT_FOUND:
      attempt.kind = PipeOpenKind::not_found;
      break;
    case ERROR_PIPE_BUSY:
      attempt.kind = PipeOpenKind::busy;
      attempt.error = windows_error(code);
      break;
    default:
      attempt.error = windows_error(code);
  }
  return attempt;
}

// Compares the user SIDs in the tokens of the server process and of this one. Any step that fails
// returns an error, so a server that cannot be identified is refused.
Status ensure_pipe_server_is_current_user(NativeHandle client) {
  ULONG server_id = 0;
  if (!::GetNamedPipeServerProcessId(client, &server_id)) return fail(last_windows_error());
  OwnedHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_id));
  if (!server) return fail(last_windows_error());
  auto server_user = process_user_sid(server.get());
  server.reset();
  if (!server_user) return fail(server_user.error());
  auto our_user = process_user_sid(::GetCurrentProcess());
  if (!our_user) return fail(our_user.error());
  if (!::EqualSid(server_user->sid(), our_user->sid()))
    return fail(permission_denied(std::string(foreign_pipe_server_text)));
  return {};
}

Result<OwnedHandle> create_pipe_instance(std::string_view pipe_path, bool first, int max_instances) {
  if (!is_pipe_path(pipe_path)) return fail(windows_error(ERROR_INVALID_NAME));
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  // Windows takes 1 to 254 as a count and 255 as unlimited: 0 becomes 1, 4 stays 4, and 300
  // becomes PIPE_UNLIMITED_INSTANCES.
  DWORD instances = max_instances < 1 ? 1 : max_instances >= 255 ? PIPE_UNLIMITED_INSTANCES : max_instances;
  HANDLE handle = ::CreateNamedPipeW(to_wide(pipe_path).c_str(), open_mode,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                     instances, 64 * 1024, 64 * 1024, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_error());
  return OwnedHandle(handle);
}

Status wait_for_pipe_client(NativeHandle instance) {
  OVERLAPPED overlapped{};
  // A manual-reset event stays signalled once the connection completes, so the wait below cannot
  // miss it.
  OwnedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return fail(last_windows_error());
  overlapped.hEvent = event.get();
  if (::ConnectNamedPipe(instance, &overlapped)) return {};
  DWORD code = ::GetLastError();
  // A client that arrived between creating the instance and this call is reported as an error
  // code, yet it is connected.
  if (code == ERROR_PIPE_CONNECTED) return {};
  if (code != ERROR_IO_PENDING) return fail(windows_error(code));
  DWORD ignored = 0;
  // Blocks with no time limit. The wait must end before returning, because the system writes to
  // the OVERLAPPED on this stack frame while the connection is pending.
  if (!::GetOverlappedResult(instance, &overlapped, &ignored, TRUE)) return fail(last_windows_error());
  return {};
}

// Each instance takes one client, so the server's handle is its first instance; `backlog` is how
// many instances may exist, so that many clients are taken before further opens are busy.
Result<OwnedHandle> create_pipe_server(std::string_view pipe_path, int backlog) {
  return create_pipe_instance(pipe_path, true, backlog);
}

}  // namespace pemrow::platform
