#pragma once
// The supervisor's listing of one folder in a container
// (GET /pemrow/containers/{id}/files?path=...&limit=...), read from text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct Entry {
  std::string name;
  std::uint32_t mode = 0;  // file type and permission bits
  std::int64_t size = 0;
  std::optional<json::DateTime> mtime;  // the array form must still hold it, null or not
  std::optional<std::string> link_target;
};
constexpr auto describe(json::Tag<Entry>) {
  using namespace json;
  return record<Entry>("Entry", required("Name", &Entry::name), required("Mode", &Entry::mode),
                       required("Size", &Entry::size), optional("Mtime", &Entry::mtime),
                       defaulted("LinkTarget", &Entry::link_target));
}

struct Listing {
  std::string path;
  std::vector<Entry> entries;
  bool truncated = false;  // the folder holds more entries than asked for
};
constexpr auto describe(json::Tag<Listing>) {
  using namespace json;
  return record<Listing>("Listing", required("Path", &Listing::path), required("Entries", &Listing::entries),
                         required("Truncated", &Listing::truncated));
}

}  // namespace pemrow
