#include "app-windows/files/extract/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/error/error.h"

namespace pemrow::files {
namespace {

// Read through an 8 KiB buffer: the first scan of a folder only passes over data.
constexpr std::size_t block_size = 8192;

std::string error_text(::archive* reader, const char* fallback) {
  const char* text = archive_error_string(reader);
  return text && *text ? text : fallback;
}

NodeKind kind_of(archive_entry* entry) {
  if (archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry)) return NodeKind::hard_link;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      // GNU sparse files carry a map of holes that the plan does not write: left out and counted.
      return archive_entry_sparse_count(entry) > 0 ? NodeKind::other : NodeKind::file;
    case AE_IFDIR:
      return NodeKind::directory;
    case AE_IFLNK:
      return NodeKind::symlink;
    default:
      return NodeKind::other;
  }
}

// Names as the archive stores them; a pax UTF-8 name the locale cannot show comes as UTF-8.
std::string name_of(const char* local, const char* utf8) {
  if (local) return local;
  return utf8 ? utf8 : "";
}

}  // namespace

void TarReader::Close::operator()(::archive* reader) const { archive_read_free(reader); }

std::expected<TarReader, std::string> TarReader::open(const std::string& path) {
  platform::OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(errno_error(errno).text);
  ::archive* raw = archive_read_new();
  if (!raw) return std::unexpected(std::string("out of memory"));
  TarReader reader(std::move(file), raw);
  // Tar alone, uncompressed; an empty file reads as an archive without entries.
  archive_read_support_format_tar(raw);
  archive_read_support_format_empty(raw);
  if (archive_read_open_fd(raw, reader.file_.get(), block_size) != ARCHIVE_OK)
    reader.open_error_ = error_text(raw, "unreadable archive");
  return reader;
}

std::expected<std::optional<TarEntry>, std::string> TarReader::next() {
  if (open_error_) return std::unexpected(*open_error_);
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(reader_.get(), &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
    return std::unexpected(error_text(reader_.get(), "unreadable entry header"));
  TarEntry out;
  out.kind = kind_of(entry);
  out.path = name_of(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
  if (out.kind == NodeKind::hard_link)
    out.link = name_of(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry));
  else if (out.kind == NodeKind::symlink)
    out.link = name_of(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry));
  la_int64_t size = archive_entry_size(entry);
  out.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  if (archive_entry_mtime_is_set(entry)) out.modified = archive_entry_mtime(entry);
  return out;
}

std::expected<std::size_t, std::string> TarReader::read(std::span<char> buffer) {
  la_ssize_t n = archive_read_data(reader_.get(), buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(error_text(reader_.get(), "unreadable entry data"));
  return static_cast<std::size_t>(n);
}

}  // namespace pemrow::files
