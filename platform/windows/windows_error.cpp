/*
 * Builds an Error from a Windows code and the system's message for it, without the trailing line
 * break.
 */
#include "platform/windows/windows_error.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace pemrow::platform {

Error windows_error(std::uint32_t code) {
  wchar_t* text = nullptr;
  DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // If no message is found, text stays null and size 0, so the numbered fallback below applies.
  std::wstring message(text ? text : L"", size);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) message = L"Windows error " + std::to_wstring(code);
  return system_error(static_cast<int>(code), to_utf8(message));
}

// The code is read before FormatMessageW can overwrite it.
Error last_windows_error() { return windows_error(::GetLastError()); }

}  // namespace pemrow::platform
