/*
 * Gives a test a fresh directory and lets it change environment variables of the whole process,
 * which the destructor puts back before it deletes the directory. It also detects wine through an
 * export that only wine's ntdll has.
 */
#include "platform/windows/test_folder.h"

#include <windows.h>

#include <stdexcept>

namespace pemrow::platform::testing {
namespace {

std::optional<std::wstring> get(const std::wstring& name) {
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
  std::wstring value(size, L'\0');
  // The sizing call counts the terminator and this one does not: for "ab" they return 3 and 2, so
  // the resize drops the spare character.
  value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), size));
  return value;
}

}  // namespace

TestFolder::TestFolder() {
  wchar_t temp[MAX_PATH + 1];
  DWORD size = ::GetTempPathW(MAX_PATH + 1, temp);
  if (size == 0) throw std::runtime_error("no temporary folder");
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path candidate = std::filesystem::path(std::wstring(temp, size)) /
                                      (L"pemrow-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      dir_ = candidate;
      break;
    }
    // Only a name collision is worth another attempt; other errors would repeat.
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) throw std::runtime_error("cannot make a test folder");
  }
}

TestFolder::~TestFolder() {
  for (auto& [name, value] : saved_) ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void TestFolder::set(const std::wstring& name, std::optional<std::wstring> value) {
  // Only the first call for a name saves its value, so after setting X to a and then b, the value
  // from before a is restored.
  if (!saved_.contains(name)) saved_[name] = get(name);
  ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace pemrow::platform::testing
