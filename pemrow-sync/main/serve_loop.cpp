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
#include "pemrow-sync/linux/new_file_pool.h"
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
  std::vector<std::string> due = take_due_writes(state.writes, now);
  bool rescan = !state.unwatched_dirs.empty() && now - state.last_rescan >= RESCAN_INTERVAL;
  if (!due.empty() || rescan)
    if (auto answered = answer_new_files(state, true); !answered) return answered;
  for (const std::string& path : due)
    if (auto done = reconcile_path(state, path); !done) return done;
  if (rescan) {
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
std::uint64_t data_body_length(std::span<const std::uint8_t> header) {
  if (header.size() != DATA_HEADER || header[4] != 3) return 0;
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

Status consume_frames(ServeState& state, FrameReader& frames) {
  while (true) {
    auto body = take_body(frames);
    if (!body) return fail(over_limit_text(body.error()));
    if (!*body) return {};
    Status handled;
    if (!(*body)->empty() && (**body)[0] == 3) {
      // File bytes go from the reader's buffer to the file without a copy of their own.
      auto bytes = (*body)->subspan(1);
      handled = receive_data(state, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      auto frame = decode_frame(**body);
      if (!frame) return fail(frame.error().text);
      if (auto* put = std::get_if<Put>(&*frame)) {
        auto handed = hand_over_new_file(state, *put, frames);
        if (!handed) return fail(handed.error());
        if (*handed) continue;
      }
      // Anything else is carried out once every new file handed over is made and answered.
      if (auto answered = answer_new_files(state, true); !answered) return answered;
      handled = handle_frame(state, std::move(*frame));
    }
    if (!handled) return handled;
  }
}

namespace {

Status serve_until_end(ServeState& state, int input_fd) {
  // A pipe of a frame's size lets a Data frame go through in one splice rather than sixteen; where
  // the input is no pipe, or the system allows no more, it stays as it is.
  (void)fcntl(input_fd, F_SETPIPE_SZ, static_cast<int>(MAX_DATA_CHUNK));
  FrameReader frames = make_frame_reader();
  // Bytes of a Data frame's body still in the pipe, taken straight into the Put's file: only while
  // the reader holds nothing.
  std::uint64_t body_in_pipe = 0;
  while (true) {
    // Answers and reports gather while there is work; they go out before the agent waits.
    give_back_freed_memory(state);
    if (auto answered = answer_new_files(state, false); !answered) return answered;
    if (auto flushed = write_frames_with(state.out, {}); !flushed) return flushed;
    // While new files are being made, the notifications wait (see new_file_pool.h); with no input
    // to take meanwhile, the agent waits for the files rather than for the input.
    bool making = new_files_in_hand(state);
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {making ? -1 : state.inotify.get(), POLLIN, 0}};
    int ready = poll(fds, 2, making ? 0 : poll_timeout(state, state.now()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (making && ready == 0) {
      if (auto answered = answer_new_files(state, true); !answered) return answered;
      continue;
    }
    if (fds[1].revents & POLLIN)
      if (auto read = read_inotify_events(state); !read) return read;
    bool ended = false;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && body_in_pipe > 0) {
      // The reader holds nothing meanwhile: its room serves where the body cannot be spliced.
      auto taken = receive_data_from(state, input_fd, body_in_pipe, read_space(frames, READ_CHUNK));
      if (!taken) return fail(taken.error());
      body_in_pipe -= taken->bytes;
      ended = taken->ended;
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Between frames of a large Put, only the next frame's header is read: a Data body then goes
      // from the pipe to the file without passing through the agent.
      bool header_only = held(frames) == 0 && splicing_put(state);
      auto space = read_space(frames, header_only ? DATA_HEADER : READ_CHUNK);
      ssize_t n = read(input_fd, space.data(), space.size());
      if (n < 0 && errno != EINTR) return fail(os_error(errno));
      if (n == 0) ended = true;
      if (n > 0) {
        auto got = space.first(static_cast<std::size_t>(n));
        std::uint64_t body = header_only ? data_body_length(got) : 0;
        if (body > 0 && body <= state.incoming->remaining) {
          body_in_pipe = body;
        } else {
          add_read(frames, got.size());
          if (auto consumed = consume_frames(state, frames); !consumed) return consumed;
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
  // What was answered before the end still reaches the supervisor, the new files being made too.
  Status answered = answer_new_files(state, true);
  Status flushed = write_frames_with(state.out, {});
  if (!served) return served;
  return answered ? flushed : answered;
}

}  // namespace pemrow::sync
