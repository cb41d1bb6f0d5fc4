#pragma once
// What the host folder holds at a relative path, in the terms of the records both sides agree on,
// and the path arithmetic the mirror's stages share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/proto/frame.h"
#include "pemrow-sync/fs/tree.h"
#include "standin/shares/agreed_records.h"

namespace pemrow::standin {

// None when the entry is missing, reached only through a link, or neither a file, a folder nor a link.
std::optional<EntryRecord> host_entry(sync::Tree& host, const std::string& path);
// The same of the entry `name` in the folder `dir`.
std::optional<EntryRecord> host_entry_at(int dir, const std::string& name);
// None for an entry of another kind (a device, a socket, a FIFO).
std::optional<EntryRecord> record_of_entry(const sync::Entry& entry);
// A path the frames can carry: UTF-8 without a backslash, and a link's target UTF-8 (one that
// is not reads as empty, which no link can hold).
bool carried(const std::string& path, const std::optional<EntryRecord>& now);

struct HostName {
  std::string name;
  bool maybe_folder = true;  // a folder, or of a kind the listing does not tell
};
// The names in the host's folder at `path`, in order; none where it cannot be read.
std::optional<std::vector<HostName>> list_folder(sync::Tree& host, const std::string& path);

struct HostEntry {
  std::string name;
  EntryRecord entry;
};
// The entries of the host's folder at `path` with what each holds, in no order, read through one
// handle of the folder; none where it cannot be read. An entry gone meanwhile, or of another
// kind, is left out.
std::optional<std::vector<HostEntry>> folder_entries(sync::Tree& host, const std::string& path);

std::string join(std::string_view folder, std::string_view name);
std::string leaf(const std::string& path);       // the last name
std::string folder_of(const std::string& path);  // all but the last name; "" at the top

}  // namespace pemrow::standin
