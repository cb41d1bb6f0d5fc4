/*
 * Exchanges one JSON line each way with the supervisor over a pipe opened anew for each request.
 * The result keeps three outcomes apart: a reply, an empty optional when the pipe does not exist,
 * and an error for the rest. Starting a supervisor relies on that split, since only the empty
 * optional leads to a launch, after which the same status request is repeated until it is
 * answered.
 */
#include "standin/cli/supervisor_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "standin/machine/daemon_child.h"

namespace pemrow::standin {
namespace {

Status write_line(int fd, const std::string& line) {
  std::string_view rest = line;
  // write() may take only part of the text, so the loop drops what was accepted and sends the
  // remainder; an interrupted call is repeated.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_error(errno));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_error(errno));
    // End of stream also ends the line, so a server that closes early yields partial or empty
    // text, which ask_supervisor refuses unless it parses as an object.
    if (n == 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

Result<std::optional<nlohmann::json>> ask_supervisor(const std::filesystem::path& root, const nlohmann::json& request) {
  std::string path = pipes::pipe_path(root, "supervisor");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  platform::PipeOpenAttempt attempt = platform::try_open_pipe(path);
  // A busy pipe is retried every 20 ms for about two seconds; if it is still busy then, the call
  // ends in the error branch below, not as "no supervisor".
  while (attempt.kind == platform::PipeOpenKind::busy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    attempt = platform::try_open_pipe(path);
  }
  if (attempt.kind == platform::PipeOpenKind::not_found) return std::optional<nlohmann::json>();
  if (attempt.kind != platform::PipeOpenKind::connected) return fail(with_context(fmt::format("open {}", path), attempt.error));
  int fd = attempt.handle.get();
  // The server's owner is checked before anything is written, so a request never reaches another
  // user's process.
  if (auto same_user = platform::ensure_pipe_server_is_current_user(fd); !same_user) {
    return fail(with_context(fmt::format("open {}", path), same_user.error()));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // dump() without an indent escapes line breaks inside strings, so the added newline is the only
  // one and marks the request's end. The descriptor is blocking by now, so the helpers need no
  // EAGAIN case.
  if (auto written = write_line(fd, request.dump() + "\n"); !written) return fail(written.error());
  auto line = read_line(fd);
  if (!line) return fail(line.error());
  auto reply = nlohmann::json::parse(*line, nullptr, false);
  if (!reply.is_object()) return fail(fmt::format("the supervisor answered `{}`", *line));
  return std::optional<nlohmann::json>(std::move(reply));
}

Status ensure_supervisor(const std::filesystem::path& root) {
  auto status = ask_supervisor(root, {{"cmd", "status"}});
  if (!status) return fail(status.error());
  if (*status) return {};
  auto self = platform::running_program_path();
  if (!self) return fail(with_context("find pemrow-supervisor", self.error()));
  std::error_code ec;
  std::filesystem::create_directories(root / "logs", ec);
  auto child = DaemonChild::start({{(self->parent_path() / "pemrow-supervisor").string(), "--root", root.string()},
                                   {},
                                   root / "logs" / "host.log",
                                   false});
  if (!child) return fail(child.error());
  child->detach();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = ask_supervisor(root, {{"cmd", "status"}});
    // Errors are retried here like a missing pipe, because the new process may not be ready yet.
    // The ten-second limit is checked only between attempts.
    if (answer && *answer) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail(make_error("the supervisor did not start; see logs/host.log"));
}

}  // namespace pemrow::standin
