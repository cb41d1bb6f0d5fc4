#pragma once
// A container folder listing as the files tab shows it: rows with kind, size, time and mode texts,
// folders first; crumbs of the folder's path; the note of a listing cut short.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app-windows/files/records/listing.h"
#include "app-windows/files/records/listing_view.h"

namespace pemrow::files {

// The number of entries a listing of the tab asks for.
inline constexpr std::size_t entry_limit = 2000;

ListingVM present_listing(const Listing& listing, std::chrono::sys_seconds now);
FileRowVM present_file_row(const Entry& entry, std::string_view folder, std::chrono::sys_seconds now);

// A byte count in decimal units ("999 bytes", "1.0 KB", "123 MB"); below 0 counts as 0.
std::string size_text(std::int64_t bytes);
// "ls -l" mode text of a listing's mode word ("drwxr-xr-x", "-rwsr-xr-x").
std::string mode_text(std::uint32_t mode);
// The last component of a container path ("/" when it has none), and its parent folder.
std::string base_name(std::string_view path);
std::string parent_path(std::string_view path);

}  // namespace pemrow::files
