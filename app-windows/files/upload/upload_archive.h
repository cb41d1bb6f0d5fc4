#pragma once
// Writes the items of an upload, folders with everything below them, into a tar file in the GNU
// form the engine reads. Links are stored as links, never followed.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app-windows/files/upload/upload_plan.h"

namespace pemrow::files {

// The number of entries written, or a text for the transfer row. Whatever was written before a
// failure stays in the file, properly ended; the caller owns the file. Blocking.
std::expected<std::uint64_t, std::string> tar_upload_sources(const std::vector<UploadItem>& items,
                                                             const std::string& archive,
                                                             const std::atomic<bool>& cancel);

}  // namespace pemrow::files
