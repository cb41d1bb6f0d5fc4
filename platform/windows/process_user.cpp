/*
 * Reads the user record of a process from its token, first asking for its size and then for its
 * contents.
 */
#include "platform/windows/process_user.h"

#include "platform/handle.h"
#include "platform/windows/windows_error.h"

namespace pemrow::platform {

Result<ProcessUser> process_user_sid(HANDLE process) {
  HANDLE token_handle = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token_handle)) return fail(last_windows_error());
  OwnedHandle token(token_handle);
  DWORD needed = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  ProcessUser user;
  // Rounds up to whole words: 44 bytes become 6 words, or 48 bytes.
  user.buffer.assign((needed + 7) / 8, 0);
  if (user.buffer.empty() ||
      !::GetTokenInformation(token.get(), TokenUser, user.buffer.data(), static_cast<DWORD>(user.buffer.size() * 8), &needed))
    return fail(last_windows_error());
  return user;
}

}  // namespace pemrow::platform
