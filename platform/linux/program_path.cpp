/*
 * Finds the running program's file through the /proc/self/exe link, passing on the system's error
 * if that fails.
 */
#include "platform/program_path.h"

#include <cerrno>

namespace pemrow::platform {

Result<std::filesystem::path> running_program_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(errno_error(ec.value()));
  return path;
}

}  // namespace pemrow::platform
