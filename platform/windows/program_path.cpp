#include "platform/program_path.h"

#include <windows.h>

#include "platform/windows/windows_error.h"

namespace pemrow::platform {

Result<std::filesystem::path> running_program_path() {
  // The buffer grows until the whole path fits: long paths exceed MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return fail(last_windows_error());
    if (size < buffer.size()) return std::filesystem::path(buffer.substr(0, size));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace pemrow::platform
