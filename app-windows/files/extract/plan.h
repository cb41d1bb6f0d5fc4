#pragma once
// Where each entry of a downloaded archive lands, decided in memory before anything is written:
// every name valid and unique without regard to case, nothing outside the destination, hard links
// written as copies, symbolic links kept only when they point at something of the same download.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pemrow::files {

enum class NodeKind { directory, file, hard_link, symlink, other };

// One archive entry, as the first scan of the archive saw it.
struct EntryRecord {
  std::uint64_t position = 0;  // index among the entries, from 0
  std::string path;            // path bytes, long names applied
  NodeKind kind = NodeKind::other;
  std::string link;  // link name bytes; empty when the entry has none
};

// Paths below are relative to the destination, components joined with "/".
struct PlannedItem {
  std::string destination;
  bool renamed = false;  // the planned name had to be numbered
};
struct PlannedCopy {
  std::string source;  // the file the hard link resolves to
  PlannedItem item;
};
struct PlannedSymlink {
  PlannedItem item;
  std::string target;              // relative to the link's folder; "." for that folder itself
  std::string target_destination;  // what the target resolves to ("" is the destination root)
  bool target_is_folder = false;
};

struct WriteLists {
  std::vector<PlannedItem> directories;
  std::map<std::uint64_t, PlannedItem> files;  // by the position whose data is written
  std::vector<PlannedCopy> copies;
  std::vector<PlannedSymlink> symlinks;
  std::uint64_t skipped = 0;
};

// An entry path with a ".." below the top; carries the whole path (invalid UTF-8 replaced).
struct PlanRefusal {
  std::string path;
};

// The components below the destination: split at "/", empty and "." parts skipped, the first
// (the downloaded item's own name) dropped; nothing when a later component is "..".
std::optional<std::vector<std::string>> archive_path_components(std::string_view path);

std::expected<WriteLists, PlanRefusal> plan_extraction(const std::vector<EntryRecord>& records);

}  // namespace pemrow::files
