/*
 * Lists one folder beneath an already open root descriptor and returns the outcome as a status
 * with a JSON body. The requested path is first cleaned as text, then opened by the kernel with
 * the root standing in for "/", so links met on the way resolve there too. All names are read,
 * sorted and cut to the limit before any entry is examined, and each one is then looked up
 * relative to the open folder. A folder that cannot be opened becomes a status and a message,
 * while one entry that cannot be examined does not fail the listing.
 */
#include "standin/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/json/date_time.h"
#include "core/text/lossy_utf8.h"

namespace pemrow::standin {
namespace {

ListingReply message(unsigned status, std::string text) {
  return ListingReply{status, nlohmann::json{{"message", text::lossy_utf8(text)}}};
}

// Opens `relative` beneath `root` as the container would resolve it: absolute links and ".." stop
// at the root instead of leaving it.
int open_in_root(int root, const std::string& relative) {
  // Magic links, such as those under /proc/self/fd, jump straight to an object instead of walking
  // a path, so they are refused.
  open_how how{.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS};
  std::string path = relative.empty() ? "." : relative;
  int fd;
  // With RESOLVE_IN_ROOT the kernel answers EAGAIN when a rename or mount racing with a ".."
  // leaves it unsure that the walk stayed inside, so the open is tried again.
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd;
}

nlohmann::json entry_of(int folder, const std::string& name) {
  struct stat info;
  nlohmann::json entry = {{"Name", text::lossy_utf8(name)}};
  // Not following links describes the link itself, so a dangling link is still listed with its own
  // mode and size.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone between the read of the folder and now: shown as an empty file.
    entry.update({{"Mode", 0}, {"Size", 0}, {"Mtime", nullptr}, {"LinkTarget", nullptr}});
    return entry;
  }
  entry["Mode"] = mode_word(info.st_mode);
  entry["Size"] = static_cast<std::int64_t>(info.st_size);
  auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  entry["Mtime"] = json::format_rfc3339(json::DateTime(since_epoch));
  entry["LinkTarget"] = nullptr;
  if (S_ISLNK(info.st_mode)) {
    // Some file systems report a link's size as 0, so the buffer never goes below 256 bytes.
    // readlinkat adds no terminator, so only the `n` bytes it returns are used.
    std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
    ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n >= 0) entry["LinkTarget"] = text::lossy_utf8(std::string_view(target.data(), static_cast<std::size_t>(n)));
  }
  return entry;
}

}  // namespace

std::string clean_container_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With `<=` the round at the very end sees one empty part, which is skipped, and then start
  // passes the size and the loop ends.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to remove is dropped: "/../etc" becomes "/etc".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string clean;
  for (auto part : parts) {
    clean += '/';
    clean += part;
  }
  return clean.empty() ? "/" : clean;
}

std::uint32_t mode_word(unsigned st_mode) {
  std::uint32_t word = st_mode & 0777;
  // The type is a field to compare whole, not a set of flags: S_IFBLK shares bits with both
  // S_IFDIR and S_IFCHR.
  switch (st_mode & S_IFMT) {
    case S_IFDIR: word |= 1u << 31; break;
    case S_IFLNK: word |= 1u << 27; break;
    case S_IFBLK: word |= 1u << 26; break;
    case S_IFCHR: word |= (1u << 26) | (1u << 21); break;
    case S_IFIFO: word |= 1u << 25; break;
    case S_IFSOCK: word |= 1u << 24; break;
    default: break;
  }
  if (st_mode & S_ISUID) word |= 1u << 23;
  if (st_mode & S_ISGID) word |= 1u << 22;
  if (st_mode & S_ISVTX) word |= 1u << 20;
  return word;
}

ListingReply list_folder(int root, std::string_view path, std::size_t limit) {
  std::string clean = clean_container_path(path);
  // The clean path starts with "/", so substr(1) is valid even for "/" itself, where the empty
  // rest is opened as ".".
  int fd = open_in_root(root, clean.substr(1));
  if (fd < 0) {
    // Saved at once, because building the messages may change errno.
    int code = errno;
    if (code == ENOTDIR) return message(400, "not a directory: " + clean);
    if (code == ENOENT) return message(404, "no such file or directory: " + clean);
    if (code == ELOOP) return message(400, "too many levels of symbolic links: " + clean);
    return message(code == EACCES ? 403 : 500, clean + ": " + std::strerror(code));
  }
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return message(500, clean + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // readdir promises no order, so every name must be read before the first `limit` can be known.
  // Exactly `limit` names is not a cut.
  bool truncated = names.size() > limit;
  if (truncated) {
    std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(limit), names.end());
    names.resize(limit);
  } else {
    std::sort(names.begin(), names.end());
  }
  nlohmann::json entries = nlohmann::json::array();
  // The descriptor belongs to `folder`, so the entries must be built before closedir.
  for (const auto& name : names) entries.push_back(entry_of(::dirfd(folder), name));
  ::closedir(folder);
  return ListingReply{200, nlohmann::json{{"Path", text::lossy_utf8(clean)}, {"Entries", std::move(entries)},
                                          {"Truncated", truncated}}};
}

}  // namespace pemrow::standin
