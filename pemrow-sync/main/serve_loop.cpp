#include "pemrow-sync/main/serve_loop.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/linux/reconcile.h"
#include "pemrow-sync/linux/requests.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

// Milliseconds to wait, or -1 for no bound: nothing queued, pending or unwatched.
int poll_timeout(const ServeState& state, MonoTime now) {
  if (!state.writes.queued.empty()) return 0;
  std::optional<MonoTime::duration> wait;
  auto consider = [&](MonoTime::duration left) {
    left = std::max(left, MonoTime::duration::zero());
    if (!wait || left < *wait) wait = left;
  };
  for (const auto& [path, first] : state.writes.pending) consider(PENDING_DUE_AGE - (now - first));
  if (!state.unwatched_dirs.empty()) consider(RESCAN_INTERVAL - (now - state.last_rescan));
  if (!wait) return -1;
  // Rounded up: a wait rounded down ends before anything is due, and the loop would spin until it is.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

Status settle(ServeState& state) {
  MonoTime now = state.now();
  for (const std::string& path : take_due_writes(state.writes, now))
    if (auto done = reconcile_path(state, path); !done) return done;
  if (!state.unwatched_dirs.empty() && now - state.last_rescan >= RESCAN_INTERVAL) {
    state.last_rescan = now;
    std::vector<std::string> dirs(state.unwatched_dirs.begin(), state.unwatched_dirs.end());
    for (const std::string& dir : dirs)
      if (auto done = rescan_unwatched_dir(state, dir); !done) return done;
  }
  return {};
}

constexpr std::size_t DATA_HEADER = 5;

bool splicing_put(const ServeState& state) {
  return !state.splice_refused && state.incoming && state.incoming->file && !state.incoming->error &&
         state.incoming->remaining >= SPLICE_AT_LEAST;
}

// The body length of a whole Data frame header (length, then type 3), or 0 for anything else.
std::uint64_t data_body_length(const std::vector<std::uint8_t>& header, std::size_t have) {
  if (have != DATA_HEADER || header[4] != 3) return 0;
  std::uint32_t length;
  std::memcpy(&length, header.data(), 4);
  if (length > MAX_FRAME_BODY || length < 1) return 0;
  return length - 1;
}

// The known map's arrays grow by doubling, and each growth leaves the smaller buffer free in the
// heap, where it stays resident until something reuses it: about a tenth of the map's memory after
// a Scan of a large tree. It goes back to the system once the map has grown or been cleared.
void give_back_freed_memory(ServeState& state) {
  std::size_t capacity = known_capacity(state.known);
  if (capacity == state.known_capacity_trimmed) return;
  state.known_capacity_trimmed = capacity;
  malloc_trim(0);
}

}  // namespace

Status consume_frames(ServeState& state, InputBuffer& input) {
  while (input.bytes.size() - input.consumed >= 4) {
    std::uint32_t length;
    std::memcpy(&length, input.bytes.data() + input.consumed, 4);
    if (length > MAX_FRAME_BODY) return fail(over_limit_text(length));
    if (input.bytes.size() - input.consumed - 4 < length) return {};
    auto body = std::span(input.bytes.data() + input.consumed + 4, length);
    Status handled;
    if (length > 0 && body[0] == 3) {
      // File bytes go from the input buffer to the file without a copy of their own.
      handled = receive_data(state, std::string_view(reinterpret_cast<const char*>(body.data() + 1), length - 1));
    } else {
      auto frame = decode_frame(body);
      if (!frame) return fail(frame.error().text);
      handled = handle_frame(state, std::move(*frame));
    }
    if (!handled) return handled;
    input.consumed += 4 + length;
    if (input.consumed > COMPACT_AFTER_CONSUMED) {
      input.bytes.erase(input.bytes.begin(), input.bytes.begin() + static_cast<std::ptrdiff_t>(input.consumed));
      input.consumed = 0;
    }
  }
  return {};
}

namespace {

Status serve_until_end(ServeState& state, int input_fd) {
  // A pipe of a frame's size lets a Data frame go through in one splice rather than sixteen; where
  // the input is no pipe, or the system allows no more, it stays as it is.
  (void)fcntl(input_fd, F_SETPIPE_SZ, static_cast<int>(MAX_DATA_CHUNK));
  InputBuffer input;
  std::vector<std::uint8_t> chunk(READ_CHUNK);
  while (true) {
    // Answers and reports gather while there is work; they go out before the agent waits.
    give_back_freed_memory(state);
    if (auto flushed = write_frames_with(state.out, {}); !flushed) return flushed;
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {state.inotify.get(), POLLIN, 0}};
    if (poll(fds, 2, poll_timeout(state, state.now())) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (fds[1].revents & POLLIN)
      if (auto read = read_inotify_events(state); !read) return read;
    bool ended = false;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && input.body_in_pipe > 0) {
      auto taken = receive_data_from(state, input_fd, input.body_in_pipe, chunk);
      if (!taken) return fail(taken.error());
      input.body_in_pipe -= taken->bytes;
      ended = taken->ended;
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (input.consumed == input.bytes.size()) input.bytes.clear(), input.consumed = 0;
      // Between frames of a large Put, only the next frame's header is read: a Data body then goes
      // from the pipe to the file without passing through the agent.
      bool header_only = input.bytes.empty() && splicing_put(state);
      ssize_t n = read(input_fd, chunk.data(), header_only ? DATA_HEADER : chunk.size());
      if (n < 0 && errno != EINTR) return fail(os_error(errno));
      if (n == 0) ended = true;
      if (n > 0) {
        std::uint64_t body = header_only ? data_body_length(chunk, static_cast<std::size_t>(n)) : 0;
        if (body > 0 && body <= state.incoming->remaining) {
          input.body_in_pipe = body;
        } else {
          input.bytes.insert(input.bytes.end(), chunk.begin(), chunk.begin() + n);
          if (auto consumed = consume_frames(state, input); !consumed) return consumed;
        }
      }
    }
    if (auto settled = settle(state); !settled) return settled;
    if (ended) {
      // A Put that the input ended in the middle of leaves no file of its own behind.
      abandon_put(state);
      return {};
    }
  }
}

}  // namespace

Status serve_loop(ServeState& state, int input_fd) {
  Status served = serve_until_end(state, input_fd);
  // What was answered before the end still reaches the supervisor.
  Status flushed = write_frames_with(state.out, {});
  return served ? flushed : served;
}

}  // namespace pemrow::sync
