/*
 * Tells folders apart by device and inode number, which stay with a folder when it is renamed
 * within its file system. The pair is taken from a path, stored and reloaded as JSON, and later
 * compared with that of a folder already open.
 */
#include "standin/shares/folder_identity.h"

#include <cerrno>

#include <fmt/format.h>

namespace pemrow::standin {

FolderIdentity identity_of(const struct stat& st) {
  return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<FolderIdentity> folder_identity(const std::filesystem::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(with_context(fmt::format("look at {}", path.string()), errno_error(errno)));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", path.string()));
  return identity_of(st);
}

Status check_folder_identity(int fd, const FolderIdentity& pinned, const std::filesystem::path& path) {
  struct stat st;
  // Asks the open descriptor, not the path, so the folder compared is the one the caller holds
  // even if the path is switched meanwhile; the path serves only the message.
  if (fstat(fd, &st) != 0) return fail(with_context(fmt::format("look at {}", path.string()), errno_error(errno)));
  if (identity_of(st) == pinned) return {};
  return fail(fmt::format("{} now leads to another folder than the one mirrored before (a link or a new folder is in its "
                          "place), so it is not mirrored",
                          path.string()));
}

nlohmann::json identity_json(const FolderIdentity& identity) {
  return {{"Device", identity.device}, {"Inode", identity.inode}};
}

std::optional<FolderIdentity> identity_from_json(const nlohmann::json& value) {
  // A negative or fractional number is refused here: -1 gives none instead of wrapping to a huge
  // device number.
  if (!value.is_object() || !value.contains("Device") || !value.contains("Inode") || !value["Device"].is_number_unsigned() ||
      !value["Inode"].is_number_unsigned()) {
    return std::nullopt;
  }
  return FolderIdentity{value["Device"].get<std::uint64_t>(), value["Inode"].get<std::uint64_t>()};
}

}  // namespace pemrow::standin
