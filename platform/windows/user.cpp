/*
 * Returns the SID of the account this process runs as, in string form and UTF-8, passing on the
 * error of whichever step fails.
 */
#include "platform/user.h"

#include <windows.h>
#include <sddl.h>

#include "platform/windows/process_user.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"

namespace pemrow::platform {

Result<std::string> current_user_sid() {
  auto user = process_user_sid(::GetCurrentProcess());
  if (!user) return fail(user.error());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->sid(), &text)) return fail(last_windows_error());
  // Copied first, because LocalFree releases the buffer.
  std::string sid = to_utf8(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace pemrow::platform
