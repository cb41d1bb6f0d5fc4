/*
 * Keeps registry values in a JSON file under the user's configuration folder, nested as hive, key
 * and value name. Writers go through update, which locks, loads, changes and saves the whole
 * store, while readers load the file without a lock. That works because save replaces the file by
 * a rename, so a reader gets the old store or the new one. The same rename is what RegistryWatch
 * waits for, by watching the folder.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace pemrow::platform {
namespace {

using nlohmann::json;

// A relative XDG_CONFIG_HOME is ignored; with HOME unset or empty too, the folder is
// /.config/pemrow.
std::filesystem::path store_folder() {
  if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && dir[0] == '/')
    return std::filesystem::path(dir) / "pemrow";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / ".config" / "pemrow";
}

const char* hive_name(Hive hive) {
  return hive == Hive::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Key and value names are matched without regard to ASCII letter case, as the registry does.
json* find_member(json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (auto& [member, value] : object.items())
    if (member.size() == name.size() && ::strncasecmp(member.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

json encode(const RegistryValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RegistryDword>) return {{"type", "REG_DWORD"}, {"data", v.value}};
        if constexpr (std::is_same_v<V, RegistryQword>) return {{"type", "REG_QWORD"}, {"data", v.value}};
        if constexpr (std::is_same_v<V, RegistryString>) return {{"type", "REG_SZ"}, {"data", v.value}};
        if constexpr (std::is_same_v<V, RegistryBinary>) return {{"type", "REG_BINARY"}, {"data", v.value}};
      },
      value);
}

// The type must agree with the form of the data, or there is no value: 4294967296 stored as
// REG_DWORD is one past the largest and gives none.
std::optional<RegistryValue> decode(const json& stored) {
  if (!stored.is_object() || !stored.contains("type") || !stored.contains("data")) return std::nullopt;
  const json& data = stored["data"];
  std::string type = stored["type"].is_string() ? stored["type"].get<std::string>() : "";
  if (type == "REG_DWORD" && data.is_number_unsigned() && data.get<std::uint64_t>() <= UINT32_MAX)
    return RegistryDword{data.get<std::uint32_t>()};
  if (type == "REG_QWORD" && data.is_number_unsigned()) return RegistryQword{data.get<std::uint64_t>()};
  if (type == "REG_SZ" && data.is_string()) return RegistryString{data.get<std::string>()};
  if (type == "REG_BINARY" && data.is_array()) {
    RegistryBinary binary;
    for (const auto& byte : data) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return std::nullopt;
      binary.value.push_back(byte.get<std::uint8_t>());
    }
    return binary;
  }
  return std::nullopt;
}

// A missing file is an empty store, so the first write can create it. A file that does not parse
// is an error, which keeps update from saving over it.
Result<json> load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return json::object();
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(errno_error(errno ? errno : EIO));
  std::stringstream text;
  text << in.rdbuf();
  json store = json::parse(text.str(), nullptr, false);
  if (store.is_discarded() || !store.is_object())
    return fail(with_context("read " + file.string(), make_error("not a registry store")));
  return store;
}

// The temporary name is fixed, so callers must hold update's lock. It lies in the same folder
// because rename cannot cross file systems.
Status save(const std::filesystem::path& file, const json& store) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno_error(errno));
    out << store.dump(2) << '\n';
    out.flush();
    if (!out) return fail(errno_error(EIO));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) return fail(errno_error(errno));
  return {};
}

// Read-modify-write of the store, one writer at a time across threads and processes.
template <class Change>
Status update(Change change) {
  // Each Change type has its own copy of this mutex, so a set and a delete are kept apart by the
  // file lock below.
  static std::mutex writers;
  std::lock_guard in_process(writers);
  std::filesystem::path folder = store_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errno_error(ec.value()));
  // flock belongs to the open file, and each call opens its own, so it holds off threads as well
  // as processes. The lock has a file to itself because save puts a new file in place of
  // registry.json, and a lock on the old one would no longer keep out later writers.
  OwnedHandle lock(::open((folder / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX) != 0) return fail(errno_error(errno));
  std::filesystem::path file = folder / "registry.json";
  auto store = load(file);
  if (!store) return fail(store.error());
  // False means nothing was altered: the file stays as it is and no watcher wakes.
  if (!change(*store)) return {};
  return save(file, *store);
}

}  // namespace

std::filesystem::path registry_file() { return store_folder() / "registry.json"; }

Result<std::optional<RegistryValue>> registry_get(Hive hive, std::string_view key, std::string_view name) {
  auto store = load(registry_file());
  if (!store) return fail(store.error());
  json* keys = find_member(*store, hive_name(hive));
  json* values = keys ? find_member(*keys, key) : nullptr;
  json* stored = values ? find_member(*values, name) : nullptr;
  // A missing hive, key or name is a success without a value; only a store that cannot be loaded
  // is an error.
  if (!stored) return std::optional<RegistryValue>();
  return decode(*stored);
}

Status registry_set(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value) {
  return update([&](json& store) {
    json* keys = find_member(store, hive_name(hive));
    if (!keys) keys = &(store[hive_name(hive)] = json::object());
    // The whole key path is one member name, backslashes included, not a level for each part.
    json* values = find_member(*keys, key);
    if (!values) values = &((*keys)[std::string(key)] = json::object());
    // An existing value keeps the spelling it was first stored under: setting "PATH" over "Path"
    // changes only the data.
    if (json* stored = find_member(*values, name)) *stored = encode(value);
    else (*values)[std::string(name)] = encode(value);
    return true;
  });
}

Status registry_delete(Hive hive, std::string_view key, std::string_view name) {
  return update([&](json& store) {
    json* keys = find_member(store, hive_name(hive));
    json* values = keys ? find_member(*keys, key) : nullptr;
    if (!values) return false;
    for (auto it = values->begin(); it != values->end(); ++it) {
      if (it.key().size() == name.size() && ::strncasecmp(it.key().data(), name.data(), name.size()) == 0) {
        // Erasing invalidates the iterator, so the loop must end here. A key left without values
        // stays as an empty object.
        values->erase(it);
        return true;
      }
    }
    return false;
  });
}

Result<RegistryWatch> RegistryWatch::open() {
  std::filesystem::path folder = store_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errno_error(ec.value()));
  OwnedHandle inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify) return fail(errno_error(errno));
  // The folder is watched, not the file: the file may not exist yet, and a watch on it would stay
  // with the one a rename replaced.
  if (::inotify_add_watch(inotify.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0)
    return fail(errno_error(errno));
  return RegistryWatch(std::move(inotify), "registry.json");
}

Result<bool> RegistryWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
  // The deadline is set once, so events for other files do not extend the wait: with 500 ms given
  // and one such event after 200, the next poll gets at most 300.
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<long>(0, left.count()));
    }
    pollfd ready{.fd = inotify_.get(), .events = POLLIN, .revents = 0};
    int n = ::poll(&ready, 1, wait_ms);
    if (n < 0 && errno != EINTR) return fail(errno_error(errno));
    if (n == 0) return false;
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    // Reads until the non-blocking descriptor is empty, so several changes are reported as one.
    // After an interrupted poll this finds what is there, perhaps nothing, and the outer loop
    // waits again.
    for (;;) {
      ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // Writers also touch registry.lock and registry.json.tmp in this folder; the name check
        // drops those events.
        if (event->len && file_name_ == event->name) changed = true;
        // Records vary in length, as len counts the name with its zero padding: "registry.json" is
        // padded to 16 bytes, so the next record starts 32 bytes on.
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (changed) return true;
  }
}

}  // namespace pemrow::platform
