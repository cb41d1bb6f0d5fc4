#include "app-windows/model/wsl_presence.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace pemrow {

namespace {

std::shared_mutex presence_lock;
std::optional<WslPresence> presence_record;

// On Linux the WSL programs are `wsl` and `wslc` on PATH; a folder of that name does not count.
bool program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry would mean the current folder, which is never searched.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

WslPresence probe_wsl_presence() {
  WslPresence found{program_on_path("wsl"), program_on_path("wslc")};
  std::unique_lock lock(presence_lock);
  presence_record = found;
  return found;
}

WslPresence wsl_presence() {
  {
    std::shared_lock lock(presence_lock);
    if (presence_record) return *presence_record;
  }
  return probe_wsl_presence();
}

}  // namespace pemrow
