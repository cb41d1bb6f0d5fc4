// The real agent, run as `forgetful_sync_agent serve <copy>`, but for its reports of paths whose
// top-level name starts with "unreported", which never reach the supervisor: changes of the
// container's that the supervisor is never told of. A real agent cannot be made to lose a report;
// tests use this one to show what the mirror makes of a difference nothing tells of.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/sync/proto/frame_output.h"
#include "core/sync/proto/frame_reader.h"

using namespace pemrow::sync;

namespace {

// The path a report of the container's change names, or none for an answer or a listing.
std::optional<std::string> reported_path(const Frame& frame) {
  return std::visit([](const auto& f) -> std::optional<std::string> {
    if constexpr (requires { f.id; f.path; }) {
      if (f.id == 0) return f.path;
    } else if constexpr (requires { f.id; f.from; }) {
      if (f.id == 0) return f.from;
    }
    return std::nullopt;
  }, frame);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return 2;
  pid_t agent = fork();
  if (agent < 0) return 2;
  if (agent == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    close(input[0]), close(input[1]), close(output[0]), close(output[1]);
    execl(PEMROW_SYNC_BINARY, PEMROW_SYNC_BINARY, argv[1], argv[2], nullptr);
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  // The supervisor's frames go to the agent as they come.
  std::thread requests([to_agent = input[1]] {
    char buffer[64 * 1024];
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;)
      for (ssize_t written = 0; written < n;) {
        ssize_t more = write(to_agent, buffer + written, static_cast<std::size_t>(n - written));
        if (more <= 0) return;
        written += more;
      }
    close(to_agent);
  });
  FrameReader from_agent = make_frame_reader();
  FrameOutput out = make_frame_output(1);
  std::uint64_t bytes_dropped = 0;  // of a dropped Put, still to come as Data
  while (true) {
    auto frame = read_frame(output[0], from_agent);
    if (!frame || !*frame) break;
    if (auto* data = std::get_if<Data>(&**frame); data && bytes_dropped > 0) {
      bytes_dropped -= std::min<std::uint64_t>(bytes_dropped, data->bytes.size());
      continue;
    }
    if (auto path = reported_path(**frame); path && path->starts_with("unreported")) {
      if (auto* put = std::get_if<Put>(&**frame)) bytes_dropped = put->size;
      continue;
    }
    if (!send_frame(out, **frame)) break;
  }
  requests.join();
  int status = 0;
  waitpid(agent, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
