/*
 * Reads, writes and deletes single registry values, converting between the typed RegistryValue and
 * the system's raw bytes. Names and strings are UTF-8 outside and UTF-16 inside. Absence is not an
 * error here: reading a missing value gives an empty optional, and deleting one succeeds. Other
 * system failures come back as errors.
 */
#include "platform/registry.h"

#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"

namespace pemrow::platform {
namespace {

HKEY hive_key(Hive hive) { return hive == Hive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

}  // namespace

Result<std::optional<RegistryValue>> registry_get(Hive hive, std::string_view key, std::string_view name) {
  std::wstring wide_key = to_wide(key), wide_name = to_wide(name);
  // The value may change between learning its size and reading it: read until it fits.
  std::vector<BYTE> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    // Any type is accepted, so that the switch below decides what to do with it, and RRF_NOEXPAND
    // leaves variables such as %PATH% in the text as they are.
    LSTATUS status = ::RegGetValueW(hive_key(hive), wide_key.c_str(), wide_name.c_str(),
                                    RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>();
    if (status == ERROR_MORE_DATA) {
      // The system has put the needed size in size: for 600 bytes the next round offers 602. The
      // value may have grown again by then, hence the loop.
      data.resize(size + 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return fail(windows_error(static_cast<std::uint32_t>(status)));
    data.resize(size);
    switch (type) {
      case REG_DWORD:
        // A DWORD whose data is not 4 bytes long leaves the switch and reads as absent, so the
        // cast never reads past the data.
        if (size != 4) break;
        return std::optional<RegistryValue>(RegistryDword{*reinterpret_cast<const std::uint32_t*>(data.data())});
      case REG_QWORD:
        if (size != 8) break;
        return std::optional<RegistryValue>(RegistryQword{*reinterpret_cast<const std::uint64_t*>(data.data())});
      case REG_SZ:
      case REG_EXPAND_SZ: {
        std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), size / 2);
        // Stored strings usually include their terminator: "1" arrives as 4 bytes, that is two
        // characters, and is cut to one.
        if (auto end = text.find(L'\0'); end != std::wstring_view::npos) text = text.substr(0, end);
        return std::optional<RegistryValue>(RegistryString{to_utf8(text)});
      }
      case REG_BINARY:
        return std::optional<RegistryValue>(RegistryBinary{{data.begin(), data.end()}});
      default:
        break;
    }
    // A value of a type the program never writes reads as absent, as an unreadable one does on Linux.
    return std::optional<RegistryValue>();
  }
}

// Strings are written as REG_SZ, so an expandable string that is read and written back becomes a
// plain one.
Status registry_set(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value) {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  auto bytes = [&data](const void* at, size_t size) {
    data.assign(static_cast<const BYTE*>(at), static_cast<const BYTE*>(at) + size);
  };
  std::wstring text;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RegistryDword>) type = REG_DWORD, bytes(&v.value, 4);
        if constexpr (std::is_same_v<V, RegistryQword>) type = REG_QWORD, bytes(&v.value, 8);
        if constexpr (std::is_same_v<V, RegistryString>) {
          text = to_wide(v.value);
          type = REG_SZ;
          // The size is in bytes and counts the terminator: "1" is stored as (1 + 1) * 2 = 4
          // bytes.
          bytes(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        }
        if constexpr (std::is_same_v<V, RegistryBinary>) type = REG_BINARY, bytes(v.value.data(), v.value.size());
      },
      value);
  LSTATUS status = ::RegSetKeyValueW(hive_key(hive), to_wide(key).c_str(), to_wide(name).c_str(), type, data.data(),
                                     static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return fail(windows_error(static_cast<std::uint32_t>(status)));
  return {};
}

Status registry_delete(Hive hive, std::string_view key, std::string_view name) {
  LSTATUS status = ::RegDeleteKeyValueW(hive_key(hive), to_wide(key).c_str(), to_wide(name).c_str());
  // A value that is already gone is the state the caller wants, so repeated deletes succeed.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return fail(windows_error(static_cast<std::uint32_t>(status)));
  return {};
}

}  // namespace pemrow::platform
