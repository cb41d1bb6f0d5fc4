/*
 * Keeps the autostart entry in step with the preference. autostart_exec produces text that is
 * already escaped for the file, and apply_start_with_login writes it behind `Exec=` unchanged, so
 * a caller must not pass a bare path. A new entry is written beside the old one and renamed over
 * it, so a reader finds either the old file or the complete new one.
 */
#include "app-windows/app/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pemrow::app {

std::filesystem::path autostart_folder() {
  // An empty or relative value is ignored, since the XDG rules accept only absolute paths.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

std::string autostart_exec(const std::filesystem::path& program) {
  // Inside double quotes the desktop-entry spec reserves " ` $ and \ (escaped with a backslash);
  // a literal percent sign is written twice since Exec gives it field-code meaning.
  std::string exec = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
    if (c == '%') exec += '%';
    exec += c;
  }
  exec += "\" --login-launch";
  // The entry file itself escapes backslashes once more (string values).
  std::string stored;
  // A dollar sign is `\$` after the first pass and `\\$` after this one; a single backslash
  // becomes two, then four.
  for (char c : exec) {
    if (c == '\\') stored += '\\';
    stored += c;
  }
  return stored;
}

Status apply_start_with_login(const std::string& name, const std::optional<std::string>& exec) {
  const auto folder = autostart_folder();
  const auto entry = folder / (name + ".desktop");
  if (!exec) {
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      return fail(with_context("remove " + entry.string(), errno_error(errno)));
    }
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(with_context("create " + folder.string(), system_error(error.value(), error.message())));
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec +
                           "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
  const auto temporary = folder / (name + ".desktop.tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(with_context("open " + temporary.string(), errno_error(errno)));
  // The data is flushed before the rename, so that the final name does not point at content that
  // has not reached the disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  int write_error = errno;
  // The close stands first in the condition so that the descriptor is released even when the write
  // failed.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return fail(with_context("write " + temporary.string(), errno_error(write_error)));
  }
  if (::rename(temporary.c_str(), entry.c_str()) != 0) {
    // Saved at once, because the unlink may change errno.
    int rename_error = errno;
    ::unlink(temporary.c_str());
    return fail(with_context("rename " + temporary.string(), errno_error(rename_error)));
  }
  return {};
}

}  // namespace pemrow::app
