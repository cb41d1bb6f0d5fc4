#pragma once
// Once the mirror has been quiet for a while after changes, it compares what both sides hold with
// the records they agreed on: a change neither side's watch told of (a window no report or event
// covered) would otherwise leave the two apart for good, with nothing on its way to mend it. Each
// difference found goes through the decision a report or a host event would have taken. Pure: the
// mirror walks the host, asks the copy for its listing and carries out what is found.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/shares/agreed_records.h"

namespace pemrow::standin {

// What one side holds, by path; a path missing holds nothing.
using EntryTree = std::map<std::string, EntryRecord>;

enum class Apart : std::uint8_t {
  record,  // both sides hold the same, the record says otherwise: only the record is set
  copy,    // the copy changed since the record: taken as the container's report of its entry
  host,    // the host changed since the record: decided as the host's change at the path
  both,    // both changed: the container's report, decided with the host's change in hand
};

struct Difference {
  std::string path;
  Apart apart = Apart::record;
  std::optional<EntryRecord> host, copy;  // what each side holds there
};

// The paths whose two sides or record differ, parents first. Below a path where the side that
// changed holds no folder (or, for the record, where neither side does), nothing more is listed:
// the decision there takes what lay below with it.
std::vector<Difference> differences(const EntryTree& host, const EntryTree& copy, const AgreedRecords& records);

// "file", "folder", "link" or "nothing", as the mirror tells of a difference.
std::string_view kind_shown(const std::optional<EntryRecord>& entry);

}  // namespace pemrow::standin
