// The supervisor's command-line program as the Docker context tests play it: `--root ROOT ARGS`
// appends ARGS to ROOT\calls; `context status` prints ROOT\status.json (or fails when there is
// none); `context install` exits with the code in ROOT\install.exit (0 when missing).

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(pemrow::platform::to_utf8(wide[i]));
  if (args.size() < 2 || args[0] != "--root") return 64;
  std::filesystem::path root = std::filesystem::path(wide[2]);
  std::string rest;
  for (size_t i = 2; i < args.size(); ++i) rest += (i > 2 ? " " : "") + args[i];
  std::ofstream(root / "calls", std::ios::app | std::ios::binary) << rest << "\n";
  auto read = [](const std::filesystem::path& file) -> std::optional<std::string> {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  if (rest.starts_with("context status")) {
    auto status = read(root / "status.json");
    if (!status) {
      std::fputs("no status\n", stderr);
      return 1;
    }
    std::fwrite(status->data(), 1, status->size(), stdout);
    return 0;
  }
  if (rest.starts_with("context install")) {
    int code = std::stoi(read(root / "install.exit").value_or("0"));
    if (code != 0) std::fputs("boom\n", stderr);
    return code;
  }
  return 0;
}
