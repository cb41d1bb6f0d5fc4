#pragma once
// What both sides of a mirrored folder last agreed on, kept under the data root between runs: the
// next start compares each side with it to tell which side changed while no mirror ran, so that
// each change is applied once and only a change made on both sides leaves a conflict copy.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/error/error.h"
#include "core/sync/proto/frame.h"

namespace pemrow::standin {

// An entry as last sent to or written from the copy, host side.
struct EntryRecord {
  sync::EntryKind kind = sync::EntryKind::file;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string target;
};

using AgreedRecords = std::map<std::string, EntryRecord>;

// None when the file is missing or unreadable: every entry then counts as unknown to both sides.
AgreedRecords load_agreed_records(const std::filesystem::path& file);
Status save_agreed_records(const std::filesystem::path& file, const AgreedRecords& records);

}  // namespace pemrow::standin
