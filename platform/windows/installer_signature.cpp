#include "platform/installer_signature.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <string>

namespace pemrow::platform {
namespace {

// The system's WINTRUST_DATA as Windows 8 and later lay it out, ending in the signature settings
// (none here); the cross compiler's header stops before that last member.
struct TrustData {
  DWORD cbStruct;
  void* pPolicyCallbackData;
  void* pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  WINTRUST_FILE_INFO* pFile;
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
};
static_assert(sizeof(TrustData) == 88);
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);

}  // namespace

SignatureVerdict verify_installer_signature(const std::filesystem::path& file) {
  std::wstring path = file.wstring();
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.c_str();
  TrustData data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = ::WinVerifyTrust(nullptr, &action, &data);
  // The state the first call kept is released; what the second call says does not matter.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  (void)::WinVerifyTrust(nullptr, &action, &data);
  return verdict_of_result(static_cast<std::uint32_t>(result));
}

}  // namespace pemrow::platform
