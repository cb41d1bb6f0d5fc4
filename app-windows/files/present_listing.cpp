/*
 * Turns a raw folder listing into the rows, breadcrumbs and texts that the page shows.
 * `present_listing` passes each entry to `present_file_row`, which derives the kind, the texts and
 * the possible actions from the entry's mode and name; it then sorts the rows and builds the
 * crumbs. The mode holds type flags in its high bits and the permissions in its lowest nine. The
 * current time is passed in, while the language comes from the i18n catalogue.
 */
#include "app-windows/files/present_listing.h"

#include <algorithm>
#include <vector>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"

namespace pemrow::files {
namespace {

// These positions differ from those of POSIX `st_mode`, so macros such as `S_ISDIR` do not work on
// this value.
constexpr std::uint32_t bit(int n) { return 1u << n; }
constexpr std::uint32_t directory_bit = bit(31), link_bit = bit(27), device_bit = bit(26), pipe_bit = bit(25),
                        socket_bit = bit(24), setuid_bit = bit(23), setgid_bit = bit(22), char_bit = bit(21),
                        sticky_bit = bit(20);
// Kinds whose size says nothing about their contents.
constexpr std::uint32_t sizeless = directory_bit | link_bit | device_bit | pipe_bit | socket_bit | char_bit;
constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr std::string_view dash = "\u2014";

FileKind kind_of(std::uint32_t mode) {
  if (mode & directory_bit) return FileKind::directory;
  if (mode & link_bit) return FileKind::symlink;
  if (mode & device_bit) return FileKind::device;
  if (mode & pipe_bit) return FileKind::pipe;
  if (mode & socket_bit) return FileKind::socket;
  return FileKind::file;
}

// Empty parts are skipped, so "/etc//b/" gives "etc" and "b", and "/" gives nothing. The views
// point into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

// Units are decimal and tried from the largest down. 1500 is above 999 and becomes 1.5 in KB with
// the decimal format; 250000 becomes 250 with the integer format. A negative size passes all units
// and is shown as 0 bytes.
std::string size_text(std::int64_t bytes) {
  double n = static_cast<double>(std::max<std::int64_t>(bytes, 0));
  struct Unit {
    std::int64_t above;
    const char* key;
    double divisor;
  };
  static constexpr Unit units[] = {{999'999'999'999, "units.TB", 1e12},
                                   {999'999'999, "units.GB", 1e9},
                                   {999'999, "units.MB", 1e6},
                                   {999, "units.KB", 1e3}};
  for (const auto& unit : units) {
    if (bytes <= unit.above) continue;
    double value = n / unit.divisor;
    return i18n::translate_with_args(value >= 100 ? "units.diskInteger" : "units.diskDecimal",
                                     {value, i18n::translate(unit.key)});
  }
  return i18n::translate_with_args("units.bytes", {n});
}

std::string mode_text(std::uint32_t mode) {
  std::string text;
  // The character bit is tested before the device bit, so a mode with both set reads "c"; in the
  // other order it would read "b".
  if (mode & directory_bit) text += 'd';
  else if (mode & link_bit) text += 'l';
  else if (mode & char_bit) text += 'c';
  else if (mode & device_bit) text += 'b';
  else if (mode & pipe_bit) text += 'p';
  else if (mode & socket_bit) text += 's';
  else text += '-';
  // A special bit takes the place of the execute letter, in lower case if execute is set and in
  // upper case if not. Setuid with 0755 gives "-rwsr-xr-x", and sticky with 0644 gives
  // "-rw-r--r-T".
  auto triplet = [&](int shift, std::uint32_t special, char set_executable, char set_only) {
    text += (mode >> (shift + 2)) & 1 ? 'r' : '-';
    text += (mode >> (shift + 1)) & 1 ? 'w' : '-';
    bool executable = (mode >> shift) & 1;
    if (mode & special) text += executable ? set_executable : set_only;
    else text += executable ? 'x' : '-';
  };
  triplet(6, setuid_bit, 's', 'S');
  triplet(3, setgid_bit, 's', 'S');
  triplet(0, sticky_bit, 't', 'T');
  return text;
}

std::string base_name(std::string_view path) {
  auto parts = components(path);
  return parts.empty() ? "/" : std::string(parts.back());
}

std::string parent_path(std::string_view path) {
  auto parts = components(path);
  std::string parent;
  // Written as `i + 1 < size` because `size - 1` would wrap around for a path without parts.
  // "/etc/b" gives "/etc"; "/etc" and "/" both give "/".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent += '/';
    parent += parts[i];
  }
  return parent.empty() ? "/" : parent;
}

FileRowVM present_file_row(const Entry& entry, std::string_view folder, std::chrono::sys_seconds now) {
  FileRowVM row;
  row.name = entry.name;
  row.kind = kind_of(entry.mode);
  row.sizeText = (entry.mode & sizeless) ? std::string(dash) : size_text(entry.size);
  row.modified = entry.mtime ? i18n::format_timestamp(std::chrono::floor<std::chrono::seconds>(*entry.mtime), now)
                             : std::string(dash);
  row.modeText = mode_text(entry.mode);
  if (row.kind == FileKind::symlink) row.linkTarget = entry.link_target;
  // The root already ends in a slash, so its entry becomes "/etc" and not "//etc".
  row.path = std::string(folder) + (folder.ends_with('/') ? "" : "/") + entry.name;
  // A replacement character stands where the real bytes were lost, so the path built from this
  // name would not find the file. The row returns before the action flags are set.
  if (entry.name.find(replacement) != std::string::npos) {
    row.note = i18n::translate("files.filesPresenter.thisNameIsNotValidUtf8SoIt");
    return row;
  }
  // The mode describes the link itself, not its target, so a link to a folder is followable but
  // not openable.
  row.openable = row.kind == FileKind::directory;
  row.followable = row.kind == FileKind::symlink;
  row.downloadable = row.kind == FileKind::directory || row.kind == FileKind::symlink || row.kind == FileKind::file;
  return row;
}

ListingVM present_listing(const Listing& listing, std::chrono::sys_seconds now) {
  ListingVM view;
  view.path = listing.path;
  for (const auto& entry : listing.entries) view.rows.push_back(present_file_row(entry, listing.path, now));
  // Folders come first, then names in byte order, which puts "Zoo" before "abc".
  std::stable_sort(view.rows.begin(), view.rows.end(), [](const FileRowVM& a, const FileRowVM& b) {
    bool a_folder = a.kind == FileKind::directory, b_folder = b.kind == FileKind::directory;
    if (a_folder != b_folder) return a_folder;
    return a.name < b.name;
  });
  if (listing.truncated)
    view.note = i18n::translate_with_args("files.filesPresenter.showingTheFirstEntries",
                                          {static_cast<std::int64_t>(entry_limit), std::to_string(entry_limit)});
  // The root crumb is there for every path. "/etc/b" adds "etc" leading to "/etc" and "b" leading
  // to "/etc/b".
  view.crumbs.push_back({"/", "/"});
  std::string so_far;
  for (auto part : components(listing.path)) {
    so_far += '/';
    so_far += part;
    view.crumbs.push_back({std::string(part), so_far});
  }
  return view;
}

}  // namespace pemrow::files
