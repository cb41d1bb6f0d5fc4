#pragma once
// Everything one serve session holds. One thread owns it; nothing here is shared but the pool of
// threads that make new files, which take only what is handed to them (see new_file_pool.h).

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/sync/ignore/ignore.h"
#include "core/sync/proto/codec.h"
#include "core/sync/proto/frame_output.h"
#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/known/known_map.h"
#include "pemrow-sync/known/known_watches.h"
#include "pemrow-sync/linux/new_file_pool.h"
#include "pemrow-sync/linux/session_clock.h"
#include "pemrow-sync/fs/tree.h"
#include "pemrow-sync/fs/unique_fd.h"

namespace pemrow::sync {

// The supervisor's file being received.
struct IncomingPut {
  std::string path;
  std::shared_ptr<const UniqueFd> dir;  // the target's directory, for the final rename or clean-up
  std::string name;                 // the target's name in `dir`
  std::optional<std::string> temp;  // the temporary file's name in `dir`, when writing through one
  // A new file written without a name and linked at the target once whole: its temporary file is
  // never seen under `temp`, and nothing but its link tells of it.
  bool unnamed = false;
  std::string unnamed_name;  // its name in the notification of the time set on it (see ServeState)
  // Nothing stood at the target (or nothing was looked for, the file being new to both sides).
  bool new_file = false;
  // A Create: the file keeps the time of its write, as one written in place does. Any other Put
  // through a temporary or unnamed file sets the time it names.
  bool keeps_write_time = false;
  std::optional<std::string> error; // the first failure; no more bytes are written after it
  std::uint64_t id = 0;
  std::uint64_t remaining = 0;
  std::int64_t mtime_ns = 0;
  std::uint32_t mode = 0;  // the permission bits the file is to have
  UniqueFd file;
  // Beside a temporary file the target stays the container's until the rename: how it stood when
  // the Put began, and whether a local change has been reported for it since.
  std::optional<FileStatus> before;
  bool touched = false;
  // A local change was reported while the bytes came: it may have moved the target's folder.
  bool reported_meanwhile = false;
};

// A folder lately reached for a read or a Put, held open so that a run of requests in one folder
// walks its path once. Kept only while every folder on its path is watched, and dropped on any
// sign that a folder moved or went (see dir_cache.h).
struct DirHandle {
  std::string path;
  std::shared_ptr<const UniqueFd> fd;
};

struct ServeState {
  Tree tree;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  IgnoreRules rules;
  KnownMap known;  // also each watched folder's watch
  SessionClock now;  // read for every time the session keeps
  PendingWrites writes;
  UniqueFd inotify;
  std::set<std::string> unwatched_dirs;
  MonoTime last_rescan;
  FrameOutput out;
  std::optional<IncomingPut> incoming;
  // Made only once the first new file is handed over.
  std::unique_ptr<NewFilePool> new_files;
  // Files written since they were last sent, whose size and time may still match the record.
  std::set<std::string, std::less<>> modified;
  // Paths the agent has just put entries at (a Put's file, a Rename's two ends) until the
  // notifications of that are read: what they bring there is the agent's own doing, up to the move
  // of a Put's temporary file into the place.
  std::set<std::string, std::less<>> just_placed;
  // The source and destination of the agent's own Rename just made, until its move is read: a
  // write noted at the source before that move went to the file now at the destination, and what
  // is noted at the destination after it is the container's.
  std::optional<std::pair<std::string, std::string>> just_renamed;
  // While a request is in hand, the paths of the local changes reported meanwhile: the supervisor
  // decided the request without them (see agreed_check.h).
  bool request_in_hand = false;
  std::vector<std::string> reported_in_request;
  // The agreed file a request has moved aside to replace it, while the notifications of what was
  // written to it before are read: its name is not looked at meanwhile (see agreed_check.h).
  std::optional<std::string> set_aside;
  // Whether the notification of that move has been read: what moved to the name before it is the
  // entry that was taken aside.
  bool set_aside_move_read = false;
  // Paths whose removal the agent refused, until the supervisor asks for it again (see
  // agreed_check.h).
  std::set<std::string, std::less<>> refused_removals;
  // The folders made for the request in hand (its path's missing parents), reported should it fail.
  std::vector<std::string> made_parents;
  bool splice_refused = false;  // the input or the file system would not splice: bytes are read instead
  bool unnamed_refused = false;  // the file system makes no unnamed files: new files get a temporary name
  // Paths at which the agent has just linked a new file, until the notifications of that are read:
  // the creation there and the close that tells watchers of it are its own, and nothing after
  // them is (no one else could write the file before it was linked).
  std::set<std::string, std::less<>> just_linked;
  // Folders the agent has just made, watched and found empty, with their watches, until the
  // notifications of that are read: the first creation told there is its own, and needs no walk
  // (whatever lands in the folder after its watch has notifications of its own) while the name's
  // record is still that folder's.
  std::map<std::string, int, std::less<>> just_made_dirs;
  // The names the kernel gives the agent's unnamed files in their folders ("#" and the inode
  // number), until the notifications of the times set on them are read: those are the agent's own,
  // and a look at such a name finds nothing. (Watches leave out what is written to, or closes, a
  // file without a name, but not a change of its time.)
  std::set<std::string, std::less<>> unnamed_names;
  std::vector<std::uint8_t> notify_buffer;  // one read of change notifications, reused
  // The folders lately reached, the latest first: the new-file threads' notifications come from
  // several folders in turn, and each look at one of their files goes through its folder.
  std::vector<DirHandle> last_dirs;
  std::size_t known_capacity_trimmed = 0;  // the known map's capacity when freed memory was last given back
  // A test seam: the number of watches after which the kernel's watch limit is taken as reached.
  std::size_t watch_limit = std::numeric_limits<std::size_t>::max();
};

ServeState make_serve_state(std::string root, int inotify_fd, int output_fd,
                            SessionClock now = steady_session_clock());

inline constexpr std::size_t NOTIFY_BUFFER = 64 * 1024;

}  // namespace pemrow::sync
