#pragma once
// The listing of one folder of a container's file system, read beneath the container's root
// folder on this side: every path and every link in it resolves as it would inside the container,
// so nothing outside the root is ever listed.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

struct ListingReply {
  unsigned status = 200;
  nlohmann::json body;  // the listing, or {"message": ...}
};

// `path` as the container names it ("/etc", "usr/lib/", "/a/../b"), made absolute and clean.
std::string clean_container_path(std::string_view path);

// The mode word of a file as the listing carries it: the permission bits, and the type and
// special bits in the high bits (directory 31, link 27, device 26, pipe 25, socket 24, set-user-id
// 23, set-group-id 22, character device 21, sticky 20).
std::uint32_t mode_word(unsigned st_mode);

// Lists `path` beneath the open folder `root`: {Path, Entries (sorted by name bytes, at most
// `limit`), Truncated}. A missing path answers 404, a path that is not a folder 400 "not a
// directory: ...".
ListingReply list_folder(int root, std::string_view path, std::size_t limit);

}  // namespace pemrow::standin
