/*
 * Unpacks a tar archive into one file or a folder, which gets its final name only once it is
 * complete. Both ways write under a random dotted name beside the destination, then rename; a
 * failure or cancel removes the partial item instead. A folder takes two passes over the archive:
 * the headers alone feed the plan, which can refuse the archive before anything is written, and
 * the second pass matches data to the plan by entry position. The writer makes folders, files,
 * copies and links in that order, sharing the failed paths and the counts between these steps.
 */
#include "app-windows/files/extract/extract.h"

#include <sys/random.h>

#include <array>
#include <set>
#include <vector>

#include "app-windows/files/extract/plan.h"
#include "app-windows/files/extract/tar_reader.h"
#include "core/text/cut_utf8.h"
#include "core/text/lossy_utf8.h"
#include "platform/file_tree.h"

namespace pemrow::files {
namespace {

using platform::FolderHandle;
using platform::OwnedHandle;
using Kind = ExtractError::Kind;
template <class T>
using Outcome = std::expected<T, ExtractError>;

constexpr std::size_t copy_chunk = 65536;
constexpr std::size_t name_limit = 255;  // bytes in one file name

std::unexpected<ExtractError> failure(Kind kind, std::string text = {}) {
  return std::unexpected(ExtractError{kind, std::move(text)});
}
std::unexpected<ExtractError> io_failure(const Error& error) { return failure(Kind::io, long_text(error)); }

std::string random_uuid() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from `filled`
  // until all 16 are there.
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0xf];
  }
  return text;
}

// The folder part and the name of a path.
std::pair<std::string, std::string> split_path(const std::string& path) {
  // "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b".
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The suffix takes 45 bytes (a dot, 36 for the UUID, 8 for ".partial") and the leading dot one,
// which leaves 209 of the 255 for the name. Only the name is cut, so the random part stays whole
// and long names cannot collide through cutting.
std::string partial_name(const std::string& name) {
  std::string suffix = "." + random_uuid() + ".partial";
  return "." + std::string(text::cut_utf8(text::lossy_utf8(name), name_limit - 1 - suffix.size())) + suffix;
}

// Relaxed order is enough: the flag stands alone and publishes no other data.
bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// Copies the current entry's data into `file`, then gives it the entry's time.
Outcome<void> copy_entry_data(TarReader& reader, const TarEntry& entry, const OwnedHandle& file,
                              const std::atomic<bool>& cancel) {
  std::vector<char> buffer(copy_chunk);
  std::uint64_t remaining = entry.size;
  while (remaining > 0) {
    if (cancelled(cancel)) return failure(Kind::cancelled);
    // Never asks for more than the entry has left: 70000 bytes are asked for as 65536 and then,
    // after a full read, 4464.
    std::size_t want = remaining < copy_chunk ? static_cast<std::size_t>(remaining) : copy_chunk;
    auto n = reader.read(std::span(buffer.data(), want));
    if (!n) return failure(Kind::malformed, n.error());
    // The header promised more data, so the archive is cut short. Without this check `remaining`
    // would never fall and the loop would not end.
    if (*n == 0) return failure(Kind::malformed, "unexpected end of file");
    if (auto written = platform::write_all(file, std::span<const char>(buffer.data(), *n)); !written)
      return io_failure(written.error());
    // Counts what was read, not what was asked for, so a short read only costs another round.
    remaining -= *n;
  }
  // Set after the last write, as writing would change the time again. A failure is ignored; the
  // data is complete without it.
  if (entry.modified) (void)platform::set_modified_time(file, *entry.modified);
  return {};
}

Outcome<ExtractOutcome> extract_single(const std::string& archive, const std::string& destination,
                                       const std::atomic<bool>& cancel) {
  auto reader = TarReader::open(archive);
  if (!reader) return failure(Kind::io, reader.error());
  // The order of the next checks decides what is reported: an archive without entries first, then
  // a cancel, and a read error last, so that an error met after a cancel shows as cancelled.
  auto entry = reader->next();
  if (entry && !*entry) return failure(Kind::missing_entry, destination);
  if (cancelled(cancel)) return failure(Kind::cancelled);
  if (!entry) return failure(Kind::malformed, entry.error());
  const TarEntry& item = **entry;
  // A lone link is refused with its target in the error, and no file is created for it.
  if (item.kind == NodeKind::symlink)
    return failure(Kind::outside_destination, destination + " -> " + text::lossy_utf8(item.link));
  if (item.kind != NodeKind::file) return failure(Kind::missing_entry, destination);

  auto [folder_path, name] = split_path(destination);
  // Creating, renaming and removing all go through this one handle, so they act on the same folder
  // even if its path changes meanwhile.
  auto folder = platform::open_folder(folder_path);
  if (!folder) return io_failure(folder.error());
  std::string partial = partial_name(name);
  auto file = platform::create_file_beneath(*folder, partial);
  if (!file) return io_failure(file.error());
  auto copied = copy_entry_data(*reader, item, *file, cancel);
  // The file is closed before it is renamed or removed.
  file->reset();
  // Catches a cancel that came during the last chunk, and one during an empty file, for which the
  // copy loop never looks at the flag.
  if (copied && cancelled(cancel)) copied = failure(Kind::cancelled);
  if (copied) {
    if (auto moved = platform::rename_no_replace(*folder, partial, name); !moved) copied = io_failure(moved.error());
  }
  // A failed rename ends here too, so the partial file is removed in that case as well.
  if (!copied) {
    platform::remove_tree(*folder, partial);
    return std::unexpected(copied.error());
  }
  return ExtractOutcome{};
}

// The paths whose creation met an existing item; everything at or beneath them is left out.
class FailedPaths {
 public:
  void add(const std::string& path) { paths_.insert(path); }
  // For "a/b/c" this looks up "a", "a/b" and then the path itself. Whole components are compared,
  // so a failed "a/b" does not cover "a/bc".
  bool covers(const std::string& path) const {
    if (paths_.empty()) return false;
    for (std::size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1))
      if (paths_.contains(path.substr(0, end))) return true;
    return paths_.contains(path);
  }

 private:
  std::set<std::string> paths_;
};

// Reads every header, passing over the data, into the plan's records.
Outcome<std::vector<EntryRecord>> scan_headers(const std::string& archive, const std::atomic<bool>& cancel) {
  auto reader = TarReader::open(archive);
  if (!reader) return failure(Kind::io, reader.error());
  std::vector<EntryRecord> records;
  // The position counts every entry, of whatever kind. It is the key by which write_files finds
  // the data again, so both loops must count alike.
  for (std::uint64_t position = 0;; ++position) {
    auto entry = reader->next();
    if (!entry) return failure(cancelled(cancel) ? Kind::cancelled : Kind::malformed, entry.error());
    if (!*entry) return records;
    if (cancelled(cancel)) return failure(Kind::cancelled);
    records.push_back(EntryRecord{position, std::move((*entry)->path), (*entry)->kind, std::move((*entry)->link)});
  }
}

// Carries out the plan inside the staging folder. An item already in the way costs only the paths
// that depend on it; other errors in the first three steps end the whole extraction. One writer
// serves one extraction, since its counts and failed paths are not reset.
class FolderWriter {
 public:
  FolderWriter(const FolderHandle& staging, const std::atomic<bool>& cancel) : staging_(staging), cancel_(cancel) {}

  Outcome<ExtractOutcome> write(const std::string& archive, const WriteLists& lists) {
    // Starts from what the plan left out; the later steps add to it.
    outcome_.skipped = lists.skipped;
    if (auto done = write_directories(lists); !done) return std::unexpected(done.error());
    if (auto done = write_files(archive, lists); !done) return std::unexpected(done.error());
    if (auto done = write_copies(lists); !done) return std::unexpected(done.error());
    write_symlinks(lists);
    return outcome_;
  }

 private:
  void count(const PlannedItem& item) {
    if (item.renamed) ++outcome_.renamed;
  }

  Outcome<void> write_directories(const WriteLists& lists) {
    for (const auto& item : lists.directories) {
      if (failed_.covers(item.destination)) continue;
      auto made = platform::make_folder_beneath(staging_, item.destination);
      // The folder is not counted as skipped itself. Its path covers everything beneath, and the
      // files, copies and links there are counted when their own step meets them.
      if (!made && platform::already_exists(made.error())) {
        failed_.add(item.destination);
        continue;
      }
      if (!made) return io_failure(made.error());
      count(item);
    }
    return {};
  }

  // Creates a new file; nothing when something stands there already (counted and failed).
  Outcome<std::optional<OwnedHandle>> create(const std::string& destination) {
    auto file = platform::create_file_beneath(staging_, destination);
    if (file) return std::optional<OwnedHandle>(std::move(*file));
    if (!platform::already_exists(file.error())) return io_failure(file.error());
    // The path is remembered as well as counted: a copy whose source is this path would otherwise
    // take the content of the item that was there before.
    ++outcome_.skipped;
    failed_.add(destination);
    return std::optional<OwnedHandle>();
  }

  Outcome<void> write_files(const std::string& archive, const WriteLists& lists) {
    // A second reader starts again at the first entry, which makes position 0 here the same entry
    // as in scan_headers.
    auto reader = TarReader::open(archive);
    if (!reader) return failure(Kind::io, reader.error());
    for (std::uint64_t position = 0;; ++position) {
      auto entry = reader->next();
      if (!entry) return failure(cancelled(cancel_) ? Kind::cancelled : Kind::malformed, entry.error());
      if (!*entry) return {};
      if (cancelled(cancel_)) return failure(Kind::cancelled);
      auto planned = lists.files.find(position);
      // Entries without a planned file, such as folders and links, are passed over; their data is
      // not read here.
      if (planned == lists.files.end()) continue;
      const PlannedItem& item = planned->second;
      if (failed_.covers(item.destination)) {
        ++outcome_.skipped;
        failed_.add(item.destination);
        continue;
      }
      auto file = create(item.destination);
      if (!file) return std::unexpected(file.error());
      if (!*file) continue;
      // An error leaves a half-written file behind, which goes when extract_folder removes the
      // staging folder.
      if (auto copied = copy_entry_data(*reader, **entry, **file, cancel_); !copied) return copied;
      count(item);
    }
  }

  // Makes files whose content is that of another planned file. They come after write_files because
  // the source is read back from the staging folder, not from the archive.
  Outcome<void> write_copies(const WriteLists& lists) {
    std::vector<char> buffer(copy_chunk);
    for (const auto& copy : lists.copies) {
      if (cancelled(cancel_)) return failure(Kind::cancelled);
      const std::string& destination = copy.item.destination;
      if (failed_.covers(copy.source) || failed_.covers(destination)) {
        ++outcome_.skipped;
        // Marking the copy's own path lets a failure travel on: if "b" copies a failed "a" and a
        // later "c" copies "b", then "c" is left out too.
        failed_.add(destination);
        continue;
      }
      auto source = platform::open_file_beneath(staging_, copy.source);
      if (!source) return io_failure(source.error());
      auto target = create(destination);
      if (!target) return std::unexpected(target.error());
      if (!*target) continue;
      for (;;) {
        auto n = platform::read_some(*source, buffer);
        if (!n) return io_failure(n.error());
        if (*n == 0) break;
        if (auto written = platform::write_all(**target, std::span<const char>(buffer.data(), *n)); !written)
          return io_failure(written.error());
      }
      // The source already carries its entry's time, so the copy gets the same one, again after
      // the last write.
      if (auto time = platform::modified_time(*source)) (void)platform::set_modified_time(**target, *time);
      count(copy.item);
    }
    return {};
  }

  // Links last, so that nothing is ever written through one; a link that cannot be made is left out.
  void write_symlinks(const WriteLists& lists) {
    for (const auto& link : lists.symlinks) {
      // A link is also left out when the item it points to was, so that it does not lead to
      // something else or nowhere. The link is tried only when neither path is covered.
      if (failed_.covers(link.target_destination) || failed_.covers(link.item.destination) ||
          !platform::make_symlink_beneath(staging_, link.item.destination, link.target)) {
        ++outcome_.skipped;
        continue;
      }
      count(link.item);
    }
  }

  // Held by reference: the folder handle and the flag must outlive the writer.
  const FolderHandle& staging_;
  const std::atomic<bool>& cancel_;
  FailedPaths failed_;
  ExtractOutcome outcome_;
};

Outcome<ExtractOutcome> extract_folder(const std::string& archive, const std::string& destination,
                                       const std::atomic<bool>& cancel) {
  // Headers and plan come before any change on disk, so a malformed or refused archive needs no
  // cleaning up.
  auto records = scan_headers(archive, cancel);
  if (!records) return std::unexpected(records.error());
  auto lists = plan_extraction(*records);
  if (!lists) return failure(Kind::outside_destination, lists.error().path);

  auto [folder_path, name] = split_path(destination);
  auto folder = platform::open_folder(folder_path);
  if (!folder) return io_failure(folder.error());
  std::string staging_name = partial_name(name);
  if (auto made = platform::make_folder_beneath(*folder, staging_name); !made) return io_failure(made.error());
  // The lambda gathers every failure after the staging folder was made into one result, so a
  // single check below cleans up. The staging handle lives inside it and is gone before the folder
  // is removed.
  auto written = [&]() -> Outcome<ExtractOutcome> {
    auto staging = platform::open_folder_beneath(*folder, staging_name);
    if (!staging) return io_failure(staging.error());
    auto outcome = FolderWriter(*staging, cancel).write(archive, *lists);
    if (!outcome) return outcome;
    // Staging and final name share one parent, so the finished tree appears in one step.
    if (auto moved = platform::rename_no_replace(*folder, staging_name, name); !moved) return io_failure(moved.error());
    return outcome;
  }();
  if (!written) platform::remove_tree(*folder, staging_name);
  return written;
}

}  // namespace

// The random part is drawn anew at each call, so the result is not the name a running extraction
// uses. The root folder is emptied first: "/a" would otherwise begin with two slashes.
std::string partial_path(const std::string& destination) {
  auto [folder, name] = split_path(destination);
  return (folder == "/" ? "" : folder) + "/" + partial_name(name);
}

std::expected<ExtractOutcome, ExtractError> extract_tar_archive(const std::string& archive, bool is_folder,
                                                                const std::string& destination,
                                                                const std::atomic<bool>& cancel) {
  return is_folder ? extract_folder(archive, destination, cancel) : extract_single(archive, destination, cancel);
}

}  // namespace pemrow::files
