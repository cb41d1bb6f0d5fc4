#pragma once
// How an upload reaches the container: what already stands at a name of the target folder, the
// archive sent into a folder with its progress, the text of a refused send, commands run inside
// the container until their exit code, and the removal of an in-place step's staging folder.
// Every request goes over the docker pipe.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/files/records/listing.h"
#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::files {

struct UploadFailure {
  std::string message;
  std::optional<unsigned> status;  // the engine's status, when it refused with one outside 2xx
};

enum class TargetEntry { missing, not_folder, folder, link };

// What a listing of the target folder says about its names. The supervisor lists names in byte
// order, so a name at or before the last name of a cut listing, and absent from it, is absent.
struct KnownEntries {
  std::map<std::string, TargetEntry> kinds;
  std::optional<std::string> last;  // only for a cut listing
};
KnownEntries known_entries(const Listing& listing);
// The answer the listing gives for `name`, if it gives one.
std::optional<TargetEntry> known_entry(const KnownEntries& known, const std::string& name);

// Lists `folder` once, up to 10000 names, for the clash checks. None when the folder cannot be
// listed (refused with 400, 404 or 409): the upload then goes ahead without looking for clashes.
Task<Result<std::optional<KnownEntries>>> list_target_folder(std::string pipe, std::string container, std::string folder);

// The engine's status and message of a failed request, or its text alone.
UploadFailure upload_failure(const Error& error);

// `name` in `folder` of the container: from the listing when it knows, else asked of the
// supervisor for that one path. Failures other than "missing" and "not a directory" come back.
Task<Result<TargetEntry>> probe_target_entry(std::string pipe, std::string container, std::string folder,
                                             std::string name, const KnownEntries& known);

// Reports the archive's bytes sent so far and its size, after every piece.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Sends the tar file `archive` into `folder` of the container (the engine extracts it there), in
// pieces of 256 KiB with its length announced up front.
Task<std::expected<void, UploadFailure>> put_upload_archive(std::string pipe, std::string container,
                                                            std::string folder, std::string archive,
                                                            UploadProgress progress);

// The transfer row's text for a failed send into `folder`.
std::string upload_status_message(std::optional<unsigned> status, std::string message, const std::string& folder);

// Runs `command` (program and arguments, never a shell line) in the container and waits for its
// end: its exit code, or none when the engine reports no integer one. `label` names it in the
// failure "LABEL did not finish" after about a minute, when its connection is closed.
Task<Result<std::optional<std::int64_t>>> run_in_container(std::string pipe, std::string container,
                                                           std::vector<std::string> command, std::string label);

#if PEMROW_TEST_HOOKS
// Test builds: a shorter limit for `run_in_container` (none: the shipped one), so that a test sees
// a hung command fail without waiting a minute.
void set_command_limit(std::optional<std::chrono::milliseconds> limit);
#endif

// Removes a staging folder from the container; whatever happens is dropped.
Task<void> remove_upload_staging(std::string pipe, std::string container, std::string staging);

// `folder` and `name` joined with one "/".
std::string join_container_path(const std::string& folder, const std::string& name);

}  // namespace pemrow::files
