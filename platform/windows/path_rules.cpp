#include "platform/path_rules.h"

#include <windows.h>

#include <vector>

#include "platform/handle.h"
#include "platform/windows/wide_text.h"

// The Windows path grammar: a drive prefix "C:", a UNC prefix "\\server\share", a device prefix
// "\\.\", and the verbatim forms "\\?\C:", "\\?\UNC\server\share" and "\\?\..." whose remaining
// text is passed to the file system without any rewriting.

namespace pemrow::platform {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool has_drive_prefix(std::wstring_view text) { return text.size() >= 2 && is_letter(text[0]) && text[1] == L':'; }

// The names after a prefix, split at separators; empty names (repeated separators) and "." are
// dropped. In verbatim text only "\" separates, and "." is kept as a name.
std::vector<std::wstring_view> names_of(std::wstring_view text, bool verbatim) {
  std::vector<std::wstring_view> names;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    bool end = i == text.size() || (verbatim ? text[i] == L'\\' : is_separator(text[i]));
    if (!end) continue;
    std::wstring_view name = text.substr(start, i - start);
    if (!name.empty() && (verbatim || name != L".")) names.push_back(name);
    start = i + 1;
  }
  return names;
}

std::optional<std::wstring> full_path_name(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return std::nullopt;
  full.resize(written);
  return full;
}

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // A drive letter with its root separator, or two separators: a UNC, device or verbatim prefix.
  if (has_drive_prefix(text)) return text.size() >= 3 && is_separator(text[2]);
  return text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
}

std::optional<std::filesystem::path> to_local_disk_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  std::wstring candidate;
  if (text.starts_with(L"\\\\?\\") && has_drive_prefix(std::wstring_view(text).substr(4))) {
    std::wstring_view rest = std::wstring_view(text).substr(6);
    candidate = std::wstring{static_cast<wchar_t>(::towupper(text[4])), L':', L'\\'};
    bool first = true;
    for (std::wstring_view name : names_of(rest, true)) {
      if (!first) candidate += L'\\';
      candidate += name;
      first = false;
    }
  } else if (has_drive_prefix(text)) {
    candidate = text;
  } else {
    return std::nullopt;
  }
  if (candidate.empty()) return std::nullopt;

  auto full = full_path_name(candidate);
  if (!full || !has_drive_prefix(*full)) return std::nullopt;
  std::wstring local = full->substr(0, 2) + L'\\';
  bool first = true;
  for (std::wstring_view name : names_of(std::wstring_view(*full).substr(2), false)) {
    if (!first) local += L'\\';
    local += name;
    first = false;
  }
  return std::filesystem::path(local);
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // Folders open only with backup semantics; no access is asked for, so any file can be asked.
  OwnedHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return std::nullopt;
  }
  DWORD size = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (size == 0) return std::nullopt;
  std::wstring final_text(size, L'\0');
  DWORD written = ::GetFinalPathNameByHandleW(file.get(), final_text.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (written == 0 || written >= size) return std::nullopt;
  final_text.resize(written);
  return std::filesystem::path(final_text);
}

std::string root_text(const std::filesystem::path& path) {
  std::wstring text = path.native();
  for (wchar_t& c : text)
    if (c == L'/') c = L'\\';
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return to_utf8(text);
}

std::optional<std::filesystem::path> local_app_data() {
  // Set but empty counts as set: the empty value then fails as a relative root.
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::filesystem::path();
  }
  std::wstring value(size, L'\0');
  DWORD written = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
  value.resize(written);
  return std::filesystem::path(value);
}

}  // namespace pemrow::platform
