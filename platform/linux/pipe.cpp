#include "platform/pipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pemrow::platform {
namespace {

constexpr std::string_view pipe_prefix = "\\\\.\\pipe\\";

// A folder that holds our sockets must be ours and closed to everyone else, else another user
// could put a socket of their own under our pipe's name.
Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_error(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return fail(with_context("pipe folder " + folder.string() + " is not private to this user",
                             errno_error(EPERM)));
  return {};
}

std::filesystem::path runtime_folder() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
  return "/tmp/pemrow-" + std::to_string(::geteuid());
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return fail(errno_error(ENAMETOOLONG));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

Result<std::filesystem::path> pipe_socket_path(std::string_view pipe_path, bool for_server) {
  if (!pipe_path.starts_with(pipe_prefix)) return fail(errno_error(EINVAL));
  std::string_view name = pipe_path.substr(pipe_prefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return fail(errno_error(EINVAL));
  std::filesystem::path folder = runtime_folder();
  if (for_server) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error(errno));
    if (auto ok = check_private_folder(folder); !ok) return fail(ok.error());
  }
  return folder / std::string(name);
}

PipeOpenAttempt try_open_pipe(std::string_view pipe_path) {
  PipeOpenAttempt attempt;
  auto path = pipe_socket_path(pipe_path, false);
  if (!path) {
    attempt.error = path.error();
    return attempt;
  }
  auto address = socket_address(*path);
  if (!address) {
    attempt.error = address.error();
    return attempt;
  }
  OwnedHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) {
    attempt.error = errno_error(errno);
    return attempt;
  }
  // A Unix socket connects at once or not at all: a full backlog answers EAGAIN rather than
  // waiting, which is the busy answer of a pipe whose instances are all taken.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    attempt.kind = PipeOpenKind::connected;
    attempt.handle = std::move(socket);
    return attempt;
  }
  int code = errno;
  switch (code) {
    case ENOENT:
    case ECONNREFUSED:  // a socket file that nobody serves any more
      attempt.kind = PipeOpenKind::not_found;
      break;
    case EAGAIN:
      attempt.kind = PipeOpenKind::busy;
      attempt.error = errno_error(code);
      break;
    default:
      attempt.error = errno_error(code);
  }
  return attempt;
}

Status ensure_pipe_server_is_current_user(NativeHandle client) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return fail(errno_error(errno));
  if (size != sizeof credentials || credentials.pid <= 0) return fail(errno_error(ESRCH));
  if (credentials.uid != ::geteuid()) return fail(permission_denied(std::string(foreign_pipe_server_text)));
  return {};
}

Result<OwnedHandle> create_pipe_server(std::string_view pipe_path, int backlog) {
  auto path = pipe_socket_path(pipe_path, true);
  if (!path) return fail(path.error());
  auto address = socket_address(*path);
  if (!address) return fail(address.error());

  struct stat info {};
  if (::lstat(path->c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return fail(errno_error(EEXIST));
    // A socket left by a server that has gone may be replaced; a live one may not.
    PipeOpenAttempt probe = try_open_pipe(pipe_path);
    if (probe.kind == PipeOpenKind::connected || probe.kind == PipeOpenKind::busy)
      return fail(errno_error(EADDRINUSE));
    ::unlink(path->c_str());
  }

  OwnedHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return fail(errno_error(errno));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail(errno_error(errno));
  ::chmod(path->c_str(), 0600);
  if (::listen(socket.get(), backlog) != 0) return fail(errno_error(errno));
  return socket;
}

}  // namespace pemrow::platform
