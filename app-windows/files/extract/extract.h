#pragma once
// Turns a tar archive of a container path, saved in a local file, into a file or folder at a
// destination that does not exist yet. Nothing is visible at the destination until everything is
// written: output goes to a hidden name beside it and is moved into place without replacing
// anything; on failure or cancellation the partial output is removed.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

namespace pemrow::files {

struct ExtractOutcome {
  std::uint64_t skipped = 0;  // entries left out
  std::uint64_t renamed = 0;  // items written under a numbered name
};

struct ExtractError {
  enum class Kind { malformed, missing_entry, outside_destination, io, cancelled };
  Kind kind;
  std::string text;  // the reader's or the system's text, or the refused path
};

// Blocking; runs on the calling thread. `cancel` may be set from any thread.
std::expected<ExtractOutcome, ExtractError> extract_tar_archive(const std::string& archive, bool is_folder,
                                                                const std::string& destination,
                                                                const std::atomic<bool>& cancel);

// ".<name>.<uuid>.partial" beside `destination`, the name cut so that the whole stays within 255 bytes.
std::string partial_path(const std::string& destination);

}  // namespace pemrow::files
