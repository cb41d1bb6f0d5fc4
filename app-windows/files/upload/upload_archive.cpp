/*
 * Walks each upload item on the local disk and streams it through libarchive into a tar file. One
 * Builder handles all items: append looks at the path and hands it to the folder or leaf routine,
 * and the folder routine calls append again for each child. The first failure travels back up
 * through the expected results and stops the walk, but the archive is closed all the same. Types
 * are taken without following links, and a source that changes under the walk is reported as
 * changed.
 */
#include "app-windows/files/upload/upload_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "app-windows/i18n/catalogue.h"
#include "core/error/error.h"

namespace pemrow::files {
namespace {

using Failure = std::unexpected<std::string>;

// The most that one read takes, and so the memory held for a file's content whatever its size.
constexpr std::size_t copy_chunk = 65536;

struct ArchiveDeleter {
  void operator()(::archive* writer) const { archive_write_free(writer); }
};
struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

std::string changed_text(const std::string& path) {
  return i18n::translate_with_args("files.upload.sourceChanged", {path});
}
// The code comes in as a value because building the text could itself overwrite errno.
std::string path_error(const std::string& path, int code) { return path + ": " + errno_error(code).text; }

// Everyone may read; the owner may write unless the item is read-only for its owner; an item its
// owner may run stays runnable.
unsigned archive_mode(const struct stat& info, bool folder) {
  // Only the owner's bits count. A file with 0700 becomes 0644 | 0111 = 0755, and one with 0400
  // becomes 0444. A link is neither folder nor regular file, so it does not get the run bits.
  bool read_only = (info.st_mode & S_IWUSR) == 0;
  bool runnable = folder || (S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0);
  return (read_only ? 0444 : 0644) | (runnable ? 0111 : 0);
}

// Holds the state shared by the whole walk: the writer, the cancel flag and the entry count. It
// owns neither the writer nor the flag, so both must outlive it.
class Builder {
 public:
  Builder(::archive* writer, const std::atomic<bool>& cancel) : writer_(writer), cancel_(cancel) {}

  std::expected<void, std::string> append(const std::string& path, const std::string& name) {
    // Checked once per entry, before anything of it is written, so a cancel never cuts a file's
    // content short.
    if (cancel_.load()) return Failure(i18n::translate("files.filesTab.cancelled"));
    struct stat info;
    // lstat describes a link itself, not its target, so a link to a folder goes to append_leaf and
    // is not walked into.
    if (::lstat(path.c_str(), &info) != 0) return Failure(changed_text(path));
    if (S_ISDIR(info.st_mode)) return append_folder(path, name, info);
    // Pipes, sockets and devices end the whole upload instead of being left out silently.
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
      return Failure(i18n::translate_with_args("files.upload.unsupportedSource", {path}));
    return append_leaf(path, name, info);
  }

  std::uint64_t count() const { return count_; }

 private:
  // Fills in what all kinds share. The caller must still set the file type and size before writing
  // the header. Owner and group are 0 whatever the local ones are, and times are cut to whole
  // seconds.
  std::unique_ptr<archive_entry, EntryDeleter> header(const std::string& name, const struct stat& info, bool folder) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_perm(entry.get(), archive_mode(info, folder));
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    return entry;
  }

  std::expected<void, std::string> write_header(archive_entry* entry, const std::string& path) {
    // Anything but ARCHIVE_OK is a failure, so libarchive's warnings stop the upload too.
    if (archive_write_header(writer_, entry) != ARCHIVE_OK) return Failure(path + ": " + archive_error_string(writer_));
    return {};
  }

  // The folder's own header goes out before its children, so a reader meets the parent first.
  std::expected<void, std::string> append_folder(const std::string& path, const std::string& name,
                                                  const struct stat& info) {
    auto entry = header(name, info, true);
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_size(entry.get(), 0);
    if (auto written = write_header(entry.get(), path); !written) return written;
    ++count_;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return Failure(errno == ENOENT ? changed_text(path) : path_error(path, errno));
    // The names are collected and the folder closed before the recursion, so deep trees do not
    // hold one descriptor open per level.
    std::vector<std::string> children;
    while (dirent* child = ::readdir(folder)) {
      std::string child_name = child->d_name;
      if (child_name != "." && child_name != "..") children.push_back(std::move(child_name));
    }
    ::closedir(folder);
    // readdir gives no useful order. Sorting by bytes makes the archive's order repeatable.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
      std::string child_path = path + (path.ends_with('/') ? "" : "/") + child;
      // The disk path keeps the raw bytes needed to open the child, while the name in the archive
      // passes through source_name, which makes it valid UTF-8.
      if (auto appended = append(child_path, name + "/" + source_name(child_path)); !appended) return appended;
    }
    return {};
  }

  std::expected<void, std::string> append_leaf(const std::string& path, const std::string& name,
                                               const struct stat& info) {
    auto entry = header(name, info, false);
    if (S_ISLNK(info.st_mode)) {
      // Some filesystems report a size of 0 for links, so the buffer never has fewer than 256
      // bytes. For "/etc", with size 4, it is max(4, 255) + 1 = 256.
      std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return Failure(errno == ENOENT ? changed_text(path) : path_error(path, errno));
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      // readlink adds no terminating zero, so the returned length marks the end of the target.
      archive_entry_set_symlink(entry.get(), std::string(target.data(), static_cast<std::size_t>(n)).c_str());
      archive_entry_set_size(entry.get(), 0);
      if (auto written = write_header(entry.get(), path); !written) return written;
      ++count_;
      return {};
    }
    // If a link has taken the file's place since lstat, O_NOFOLLOW makes the open fail with ELOOP,
    // which is reported as a changed source.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Failure(errno == ENOENT || errno == ELOOP ? changed_text(path) : path_error(path, errno));
    // This second stat asks the open descriptor, so size and type belong to the very file being
    // read even if the path now names another.
    struct stat opened;
    // The header announces the size that was opened, and exactly that many bytes follow.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Failure(changed_text(path));
    }
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), opened.st_size);
    // Run on the spot, so all its early returns lead to the single close below.
    auto copied = [&]() -> std::expected<void, std::string> {
      if (auto written = write_header(entry.get(), path); !written) return written;
      std::vector<char> buffer(copy_chunk);
      off_t remaining = opened.st_size;
      while (remaining > 0) {
        // Capping the read at what remains leaves out bytes added to the file meanwhile. A file of
        // 100000 bytes takes reads of at most 65536 and then 34464.
        ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<off_t>(remaining, copy_chunk)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(path_error(path, errno));
        if (n == 0) return Failure(changed_text(path));  // shorter than announced
        if (archive_write_data(writer_, buffer.data(), static_cast<std::size_t>(n)) != n)
          return Failure(path + ": " + archive_error_string(writer_));
        remaining -= n;
      }
      return {};
    }();
    ::close(fd);
    // A file counts only once its whole content is written, so one that failed midway is not
    // included.
    if (copied) ++count_;
    return copied;
  }

  ::archive* writer_;
  const std::atomic<bool>& cancel_;
  std::uint64_t count_ = 0;
};

}  // namespace

std::expected<std::uint64_t, std::string> tar_upload_sources(const std::vector<UploadItem>& items,
                                                             const std::string& archive,
                                                             const std::atomic<bool>& cancel) {
  std::unique_ptr<::archive, ArchiveDeleter> writer(archive_write_new());
  archive_write_set_format_gnutar(writer.get());
  archive_write_set_bytes_per_block(writer.get(), 8192);
  archive_write_set_bytes_in_last_block(writer.get(), 1);  // no padding after the two end blocks
  if (archive_write_open_filename(writer.get(), archive.c_str()) != ARCHIVE_OK)
    return Failure(archive_error_string(writer.get()));
  Builder builder(writer.get(), cancel);
  // Starts out as a success holding 0 and doubles as the sign that no item has failed yet.
  std::expected<std::uint64_t, std::string> result;
  for (const auto& item : items) {
    if (auto appended = builder.append(item.path, item.name); !appended) {
      result = Failure(appended.error());
      // Leaves the loop instead of the function, so the close below still runs.
      break;
    }
  }
  // The end blocks are written whatever happened, so a partial archive is still a whole one.
  if (archive_write_close(writer.get()) != ARCHIVE_OK && result) return Failure(archive_error_string(writer.get()));
  // An item's failure takes precedence over a failed close, since it came first and explains more.
  if (result) result = builder.count();
  return result;
}

}  // namespace pemrow::files
