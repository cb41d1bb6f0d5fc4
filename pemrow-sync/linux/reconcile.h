#pragma once
// The one place that decides what the supervisor must be told about a single local path.

#include <optional>
#include <string_view>

#include "core/error/error.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

// Compares the path on disk with what is agreed and sends at most one change (or a file). The
// status comes from a listing when the caller has one.
Status reconcile_path(ServeState& state, std::string_view path, std::optional<FileStatus> status = std::nullopt);
// The same with the path already looked at: `seen` is its status, or none when nothing stands there.
Status reconcile_seen(ServeState& state, std::string_view path, const std::optional<FileStatus>& seen);
// Folders made for a request that then failed are not the supervisor's doing as far as it knows:
// it learns of them as of a container's, before the answer (or before a local change is reported
// while the request is in hand).
Status report_made_parents(ServeState& state);
// Notes that a local change at `path` is being reported: a Put whose bytes are coming learns that
// its folder may have moved, and the request in hand that the supervisor decided it without this.
void note_local_report(ServeState& state, std::string_view path);
// Sends the file as it is now: one Put, then exactly the announced number of bytes in Data frames.
Status send_file(ServeState& state, std::uint64_t id, std::string_view path, std::optional<Base> base);
// The same for a path whose directory is already open.
Status send_file_at(ServeState& state, std::uint64_t id, std::string_view path, int dir, const std::string& name,
                    std::optional<Base> base);
// The same for a regular file already open, `st` its status.
Status send_open_file(ServeState& state, std::uint64_t id, std::string_view path, UniqueFd file, const struct stat& st,
                      std::optional<Base> base);

}  // namespace pemrow::sync
