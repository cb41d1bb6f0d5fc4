/*
 * Reads a file whole and replaces one in steps that leave the old content in place until the new
 * is complete. A replacement goes to a temporary file beside the target, is flushed, and only then
 * renamed over it. A failure before the rename returns an error naming the step and path.
 */
#include "core/json/stored_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pemrow::json {
namespace {

Error file_error(int code, const std::string& step, const std::filesystem::path& path) {
  return with_context(step + " " + path.string(), errno_error(code));
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt a read before any bytes arrive; the same read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

Status replace_file(const std::filesystem::path& folder, const std::string& name, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(with_context("create " + folder.string(), errno_error(ec.value())));
  const std::filesystem::path target = folder / name;
  const std::filesystem::path temporary = folder / (name + ".tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file_error(errno, "write", temporary));
  // One write may take only part of the text: of 10 bytes, a first write of 4 leaves `done` at 4
  // and the next asks for 6.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may set errno itself.
      int code = errno;
      ::close(fd);
      return fail(file_error(code, "write", temporary));
    }
    done += static_cast<std::size_t>(n);
  }
  // Without this flush a crash after the rename could leave an empty file in place of both.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return fail(file_error(code, "write", temporary));
  }
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(file_error(errno, "replace", target));
  // The new file is already in place, so failing to open the folder does not fail the save.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);  // the rename itself reaches the disk
    ::close(dir);
  }
  return {};
}

}  // namespace pemrow::json
