#pragma once
// A few folder handles kept between requests. A run of requests in one folder (the files of a
// listing fetched or put one after another), or the notifications of new files made in a few
// folders side by side, then walk each folder's path beneath the root once instead of once per file.
//
// A kept handle follows its folder wherever it is moved, so it is used only where that cannot
// matter: for reads, and for a Put right after the change notifications have been read. It is kept
// only while the folder and every folder above it are watched (a move of any of them is then
// reported), and dropped on every report of a folder moved or removed, on a lost watch or lost
// events, and after every request that removes or renames. Removals, renames, new folders and links
// never use it.

#include <cstdint>
#include <string_view>

#include "core/error/error.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

// As `locate`, through the kept handle when the path's folder is the kept one.
Result<Located> locate_cached(ServeState& state, std::string_view path);
// As `lstat_path`, through `locate_cached`.
Result<FileStatus> lstat_cached(ServeState& state, std::string_view path);
void forget_dir_handles(ServeState& state);
// Whether a change notification (its mask) may mean that a kept folder now stands elsewhere.
bool moves_folders(std::uint32_t mask);

}  // namespace pemrow::sync
