#pragma once
// The one decision of the mirror's host half. From what both sides last agreed on at a path, what
// the host holds there now, what the copy reports, and the mirror's own requests on their way to
// the copy, it tells what to do. It settles a difference alone only where nothing is lost: a
// creation or a modification on one side beats a removal on the other; two different versions
// leave one at the path and the other beside it; two equal ones are agreement. Pure: the stages
// that watch the host, send to the copy and write back to the host gather the facts and carry out
// the step.

#include <cstdint>
#include <optional>

#include "standin/shares/agreed_records.h"

namespace pemrow::standin {

// The mirror's own request on its way to the copy, that touches the path.
enum class OnTheWay : std::uint8_t {
  nothing,
  write,    // a Put, Mkdir or Symlink of the path itself
  removal,  // a Remove of the path, or of a folder above it
};

struct PathFacts {
  std::optional<EntryRecord> agreed;  // what both sides last agreed on
  std::optional<EntryRecord> host;    // what the host holds now
  // The host wrote the file since it was last sent: a save within one tick of the file system's
  // clock can leave size and time as recorded.
  bool host_written = false;
  OnTheWay on_the_way = OnTheWay::nothing;
  // The container's report is of a save it made since the version agreed: one within a tick of its
  // clock at the same size leaves the report with the agreed size and time.
  bool container_written = false;
};

// Whether two entries hold the same as far as the records tell: kind, a file's size and time, a
// link's target; any two folders are alike (what they hold is decided entry by entry).
bool same_entry(const EntryRecord& a, const EntryRecord& b);

// What a change on the host sends to the copy.
enum class Send : std::uint8_t {
  nothing,             // the host holds what was agreed
  create,              // new on the host: a Put with no base (nothing may stand in the copy), a Mkdir, a Symlink
  replace,             // the agreed file changed (a Put on the agreed record), or a link's target
  remove,              // gone from the host
  remove_then_create,  // the host holds another kind of entry than agreed: the agreed one is removed first,
                       // so that the copy's check of what lies below it keeps what the container put there
};
Send decide_send(const PathFacts& facts);

// What a container's reported change (its version now, none when it removed the entry) does on the host.
enum class WriteBack : std::uint8_t {
  apply,       // the container's version takes the host's path (or the host's entry goes)
  agree,       // both hold the same: recorded, nothing written
  conflict,    // both changed: the host keeps the path, the container's version lies beside it
  host_aside,  // both changed and the container made a folder: the folder takes the path, the host's
               // entry lies beside it (a folder and what it holds never become a conflict copy)
  keep_host,   // the container removed what the host changed: the host's version goes back to the copy
  host_newer,  // the container holds what was agreed and the host changed it: the host's change is sent
  restore,     // the container's version crossed the mirror's removal on its way: put on the host,
               // and sent back to the copy, which the removal empties
};
// `same_content`: both are files with the same bytes (asked for only where both are files of one size).
WriteBack decide_write_back(const PathFacts& facts, const std::optional<EntryRecord>& reported, bool same_content = false);

}  // namespace pemrow::standin
