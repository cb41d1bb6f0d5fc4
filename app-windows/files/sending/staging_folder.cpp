/*
 * Gives each user an owner-only folder for transfer archives and creates files in it that vanish
 * with their guard. A caller opens the folder first and passes it to StagingFile::create. From
 * then on the work goes through the folder's descriptor and not its path, so creating and removing
 * hit the folder that was checked even if the path is later replaced.
 */
#include "app-windows/files/sending/staging_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace pemrow::files {
namespace {

// Only an absolute TMPDIR counts; unset, empty or relative ones fall back to /tmp.
std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

}  // namespace

std::string random_hex_name() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or fail when interrupted, so the loop goes on
  // until all 16 are there.
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += hex[byte >> 4];
    text += hex[byte & 0xf];
  }
  return text;
}

Result<StagingFolder> open_staging_folder(std::string_view name) {
  std::string path = temporary_folder() + "/" + std::string(name) + "-" + std::to_string(::geteuid());
  // An existing folder is normal after the first transfer; whether it is acceptable is decided
  // below, on the opened descriptor.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(with_context("create " + path, errno_error(errno)));
  // O_NOFOLLOW refuses a link in the folder's place, and O_DIRECTORY anything that is no folder.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(with_context("open " + path, errno_error(errno)));
  platform::OwnedHandle handle(fd);
  // Judged on what was opened, so that a swap after the check changes nothing.
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(with_context("open " + path, errno_error(errno)));
  // 077 covers all group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return fail(make_error(path + " belongs to another user or is open to others"));
  return StagingFolder{path, platform::FolderHandle{std::move(handle)}};
}

Result<StagingFile> StagingFile::create(const StagingFolder& folder, std::string_view suffix) {
  std::string name = random_hex_name() + std::string(suffix);
  // O_EXCL makes a name that already exists an error, so no file of someone else is ever reused.
  int fd = ::openat(folder.handle.handle.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(with_context("create " + folder.path + "/" + name, errno_error(errno)));
  return StagingFile(folder, std::move(name), platform::OwnedHandle(fd));
}

// Duplicates the folder's descriptor, so the guard may outlive the StagingFolder. path_ reads
// name_, which works because name_ is declared before it.
StagingFile::StagingFile(const StagingFolder& folder, std::string name, platform::OwnedHandle handle)
    : folder_(::fcntl(folder.handle.handle.get(), F_DUPFD_CLOEXEC, 0)),
      name_(std::move(name)),
      path_(folder.path + "/" + name_),
      handle_(std::move(handle)) {}

// Setting the other's folder_ to -1 marks it as empty, so that only the new owner removes the
// file.
StagingFile::StagingFile(StagingFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      handle_(std::move(other.handle_)) {}

StagingFile::~StagingFile() {
  if (folder_ < 0) return;
  // The handle may already be reset by the user of the file; the removal needs only the folder and
  // the name.
  handle_.reset();
  ::unlinkat(folder_, name_.c_str(), 0);
  ::close(folder_);
}

}  // namespace pemrow::files
