#pragma once
// The registry: typed values under keys of a hive. The Linux backend keeps the whole store in one
// file, $XDG_CONFIG_HOME/pemrow/registry.json (default ~/.config/pemrow), written whole to a
// sibling and moved over the previous one, so a reader never sees half a store; watchers see the
// move.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

enum class Hive { current_user, local_machine };

struct RegistryDword { std::uint32_t value = 0; bool operator==(const RegistryDword&) const = default; };
struct RegistryQword { std::uint64_t value = 0; bool operator==(const RegistryQword&) const = default; };
struct RegistryString { std::string value; bool operator==(const RegistryString&) const = default; };
struct RegistryBinary { std::vector<std::uint8_t> value; bool operator==(const RegistryBinary&) const = default; };

using RegistryValue = std::variant<RegistryDword, RegistryQword, RegistryString, RegistryBinary>;

// The value, none when the key or the value does not exist, or the error of reading the store.
// `key` is written with "\" between its parts, as in "Software\Pemrow\Pemrow".
Result<std::optional<RegistryValue>> registry_get(Hive hive, std::string_view key, std::string_view name);
// Sets a value, creating its key when missing.
Status registry_set(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value);
// Removes a value; removing a missing value succeeds.
Status registry_delete(Hive hive, std::string_view key, std::string_view name);

// The store's file (for diagnostics and tests; the Linux backend only).
std::filesystem::path registry_file();

// A change notification on the store (the Linux backend only, so far): `wait` returns once the store has changed since the watch
// was opened or since the previous `wait` returned (any key: callers re-read what they follow).
class RegistryWatch {
 public:
  static Result<RegistryWatch> open();
  // True when the store changed, false when `timeout` passed first.
  Result<bool> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  explicit RegistryWatch(OwnedHandle inotify, std::string file_name)
      : inotify_(std::move(inotify)), file_name_(std::move(file_name)) {}
  OwnedHandle inotify_;
  std::string file_name_;
};

}  // namespace pemrow::platform
