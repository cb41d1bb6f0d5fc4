// A child for the child-process tests: writes each of its arguments on a line of standard
// output (UTF-8), "err" to standard error, the value of PEMROW_CHILD_VALUE when set, and exits
// with the code in PEMROW_CHILD_EXIT. With the single argument "--wait" it waits to be killed.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "platform/windows/wide_text.h"

int main() {
  // Bytes as written: no line-feed translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (count == 2 && std::wstring(args[1]) == L"--wait") ::Sleep(INFINITE);
  std::string out;
  for (int i = 1; i < count; ++i) out += pemrow::platform::to_utf8(args[i]) + "\n";
  wchar_t value[256];
  if (DWORD size = ::GetEnvironmentVariableW(L"PEMROW_CHILD_VALUE", value, 256); size > 0 && size < 256)
    out += "value=" + pemrow::platform::to_utf8(std::wstring(value, size)) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("err", stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  DWORD code = ::GetEnvironmentVariableW(L"PEMROW_CHILD_EXIT", value, 256) ? std::stoi(value) : 0;
  return static_cast<int>(code);
}
