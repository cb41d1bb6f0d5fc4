#pragma once
// Which folder a share's path led to when the share was made. A container's changes are written
// into that folder; when the path has since come to lead to another one (a link, or a new folder,
// put in its place) its mirror does not start, so that no container writes where the user never
// shared.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/error/error.h"

namespace pemrow::standin {

struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

FolderIdentity identity_of(const struct stat& st);
// The folder the path leads to now, links followed.
Result<FolderIdentity> folder_identity(const std::filesystem::path& path);

// The folder held open by `fd` is the pinned one; the failure names `path`.
Status check_folder_identity(int fd, const FolderIdentity& pinned, const std::filesystem::path& path);

// Stored as {"Device": n, "Inode": n}; none for anything else.
nlohmann::json identity_json(const FolderIdentity& identity);
std::optional<FolderIdentity> identity_from_json(const nlohmann::json& value);

}  // namespace pemrow::standin
