#pragma once
// Reads a tar archive (ustar, GNU long names and links, pax headers, base-256 numbers) from a
// local file: entries in archive order, each with its kind, names, size, time and data.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app-windows/files/extract/plan.h"
#include "platform/handle.h"

struct archive;

namespace pemrow::files {

struct TarEntry {
  NodeKind kind = NodeKind::other;
  std::string path;  // bytes as stored
  std::string link;  // hard link: an archive path; symbolic link: its target
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // seconds since 1970-01-01 00:00:00 UTC
};

class TarReader {
 public:
  // Fails with the system's text when the file cannot be opened; an unreadable start of the
  // archive is reported by the first `next`.
  static std::expected<TarReader, std::string> open(const std::string& path);

  // The next entry; nothing at the end of the archive; the reader's text when a header cannot be
  // read. Data not read of the previous entry is passed over.
  std::expected<std::optional<TarEntry>, std::string> next();
  // Up to `buffer.size()` bytes of the current entry's data; 0 once all of it was read; the
  // reader's text when the data cannot be read or the archive ends early.
  std::expected<std::size_t, std::string> read(std::span<char> buffer);

 private:
  struct Close {
    void operator()(::archive* reader) const;
  };
  TarReader(platform::OwnedHandle file, ::archive* reader) : file_(std::move(file)), reader_(reader) {}
  platform::OwnedHandle file_;
  std::unique_ptr<::archive, Close> reader_;
  std::optional<std::string> open_error_;  // the archive's start could not be read
};

}  // namespace pemrow::files
