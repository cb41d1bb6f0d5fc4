#pragma once
// The frames that the supervisor and the mirroring agent exchange, one record per kind. The codec is
// symmetric: every kind can be encoded and decoded on either side.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pemrow::sync {

inline constexpr std::uint32_t PROTOCOL_VERSION = 1;
// 1 MiB of file content plus room for the largest header: a full Data frame always fits.
inline constexpr std::uint32_t MAX_FRAME_BODY = 0x110000;
inline constexpr std::size_t MAX_DATA_CHUNK = 1024 * 1024;

enum class EntryKind : std::uint8_t { file = 0, directory = 1, symlink = 2, other = 3 };
enum class PutMode : std::uint8_t { create = 0, in_place = 1, replace = 2 };

// What the sender last recorded as agreed for a file; absent on the wire is size 0, time -1.
struct Base {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Base&) const = default;
};

struct Hello {
  std::uint32_t version = PROTOCOL_VERSION;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string rules;
  bool operator==(const Hello&) const = default;
};
struct Put {
  std::uint64_t id = 0;
  std::string path;
  PutMode put_mode = PutMode::create;
  std::uint32_t mode = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  std::optional<Base> base;
  bool operator==(const Put&) const = default;
};
struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};
struct Mkdir {
  std::uint64_t id = 0;
  std::string path;
  std::uint32_t mode = 0;
  bool operator==(const Mkdir&) const = default;
};
struct Remove {
  std::uint64_t id = 0;
  std::string path;
  bool operator==(const Remove&) const = default;
};
struct Rename {
  std::uint64_t id = 0;
  std::string from;
  std::string to;
  bool operator==(const Rename&) const = default;
};
struct Symlink {
  std::uint64_t id = 0;
  std::string path;
  std::string target;
  bool operator==(const Symlink&) const = default;
};
struct Chmod {
  std::uint64_t id = 0;
  std::string path;
  std::uint32_t mode = 0;
  bool operator==(const Chmod&) const = default;
};
struct Done {
  std::uint64_t id = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  std::string error;
  bool operator==(const Done&) const = default;
};
struct Scan {
  std::uint64_t id = 0;
  bool operator==(const Scan&) const = default;
};
struct Entry {
  std::string path;
  EntryKind kind = EntryKind::file;
  std::uint32_t mode = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  std::string target;
  bool operator==(const Entry&) const = default;
};
struct Fetch {
  std::uint64_t id = 0;
  std::string path;
  bool operator==(const Fetch&) const = default;
};
struct Owner {
  std::uint64_t id = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const Owner&) const = default;
};
struct Ignore {
  std::uint64_t id = 0;
  std::string rules;
  bool operator==(const Ignore&) const = default;
};
struct Overflow {
  bool operator==(const Overflow&) const = default;
};
struct Notice {
  std::string text;
  bool operator==(const Notice&) const = default;
};
// The copy's entries as a Scan lists them, on a live run: the agent keeps what it recorded as
// agreed and the removals it refused, which only a start lays down anew.
struct List {
  std::uint64_t id = 0;
  bool operator==(const List&) const = default;
};

// The variant's index + 1 is the kind byte on the wire.
using Frame = std::variant<Hello, Put, Data, Mkdir, Remove, Rename, Symlink, Chmod, Done, Scan, Entry,
                           Fetch, Owner, Ignore, Overflow, Notice, List>;

inline std::uint8_t frame_kind(const Frame& frame) { return static_cast<std::uint8_t>(frame.index() + 1); }

}  // namespace pemrow::sync
