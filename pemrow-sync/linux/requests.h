#pragma once
// Carries out the supervisor's requests on the served tree and answers them.

#include <sys/stat.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/sync/proto/frame.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

// The answer to a request that would overwrite or discard a local change the supervisor has not seen.
inline constexpr char BUSY[] = "busy: the container is writing this file";

// Applies one decoded frame from the supervisor. Failures of the requested change are answered in
// Done; the returned error ends the session (protocol faults, failed output, failed notification).
Status handle_frame(ServeState& state, Frame frame);

// Puts: the start, the bytes, the end (with the cut-short text when another frame came first), and
// the clean-up of a Put that the input ended in the middle of.
Status begin_put(ServeState& state, const Put& put);
Status receive_data(ServeState& state, std::string_view bytes);
// Takes up to `most` bytes of a Data frame's body straight from the supervisor's pipe into the file
// (spliced, so that they are not copied through the agent), or, where that cannot be done, reads
// them into `scratch` and takes them as receive_data does. `ended` at the end of input; 0 bytes and
// not ended when nothing was waiting.
struct PipeTake {
  std::size_t bytes = 0;
  bool ended = false;
};
Result<PipeTake> receive_data_from(ServeState& state, int input_fd, std::size_t most, std::span<std::uint8_t> scratch);
Status finish_put(ServeState& state, std::optional<std::string> cut_short);
void abandon_put(ServeState& state);

// The steps of a new file's making that need nothing of the session, so that any thread may take
// them. A written file takes the session's owner and the Put's bits, checked on its status `st`,
// which is taken again only where either had to change (false when that look fails).
bool take_owner_and_mode(std::uint32_t uid, std::uint32_t gid, int fd, std::uint32_t mode, struct stat& st);
// Links an unnamed file at the name, never over one: 0, or the error number; ENOSYS where it
// cannot be linked on this system at all.
int link_unnamed(int fd, int dir, const std::string& name);
// Takes the new file the agent has just linked or moved in at the name out again, where it still
// stands there as the agent made it (node `ino`, status `made`): it landed where its Put did not
// ask, in a folder moved since it was reached. Anything else at the name stays, for the caller to
// report.
void withdraw_new_file(int dir, const std::string& name, std::uint64_t ino, const FileStatus& made);
// A link is told to watchers as a creation only. A container's process that waits for files
// written to the end (or moved in) hears of the new file once it is opened for writing at its name
// and closed, which changes nothing in it.
void tell_watchers_written(int dir, const std::string& name);
// Gives the file the write time `mtime_ns` names, its access time left as it is: 0, or the error
// number.
int set_write_time(int fd, std::int64_t mtime_ns);
// The name the notification of a change of time on an unnamed file carries, for the file of `path`
// with the inode number `ino` (see ServeState::unnamed_names).
std::string unnamed_name_of(std::string_view path, std::uint64_t ino);

Status make_dir(ServeState& state, std::string_view path, std::uint32_t mode);
Status ensure_parents(ServeState& state, std::string_view path);
// ".{name}.pemrow-sync~", shortened where that would exceed the file system's name limit.
std::string temp_name_for(std::string_view name);
Status send_done(ServeState& state, std::uint64_t id, const Result<FileStatus>& result);
Status send_done(ServeState& state, std::uint64_t id, const Status& result);

}  // namespace pemrow::sync
