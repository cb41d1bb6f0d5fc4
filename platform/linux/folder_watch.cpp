#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace pemrow::platform {
namespace {

// Names created, removed or moved, and writes (which change sizes and last-write times). New
// folders are reported too, since they must be watched in turn.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE;

}  // namespace

Result<std::shared_ptr<StopEvent>> StopEvent::create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(errno_error(errno));
  return std::shared_ptr<StopEvent>(new StopEvent(OwnedHandle(fd)));
}

void StopEvent::set() {
  std::uint64_t one = 1;
  // The counter only ever grows and is never read, so the event stays set.
  [[maybe_unused]] auto written = ::write(handle_.get(), &one, sizeof one);
}

struct FolderChanges::Impl {
  OwnedHandle inotify;
  std::filesystem::path folder;

  // Watches `dir` and the folders below it; folders that vanish meanwhile are skipped.
  Status watch_tree(const std::filesystem::path& dir, bool top) {
    if (::inotify_add_watch(inotify.get(), dir.c_str(), watch_mask | IN_ONLYDIR) < 0) {
      if (top) return fail(errno_error(errno));
      return {};
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) (void)watch_tree(it->path(), false);
    }
    return {};
  }
};

FolderChanges::FolderChanges(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FolderChanges::~FolderChanges() = default;

Result<std::unique_ptr<FolderChanges>> FolderChanges::open(const std::filesystem::path& folder) {
  auto impl = std::make_unique<Impl>();
  impl->inotify = OwnedHandle(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!impl->inotify) return fail(errno_error(errno));
  impl->folder = folder;
  if (auto watched = impl->watch_tree(folder, true); !watched) return fail(watched.error());
  return std::unique_ptr<FolderChanges>(new FolderChanges(std::move(impl)));
}

FolderChanges::Wake FolderChanges::wait(const StopEvent& stop) {
  for (;;) {
    pollfd fds[2] = {{impl_->inotify.get(), POLLIN, 0}, {stop.handle(), POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wake::failed;
    if (fds[1].revents & POLLIN) return Wake::stopped;
    if (fds[0].revents & POLLIN) return Wake::changed;
    return Wake::failed;  // an error or hang-up on either
  }
}

Status FolderChanges::rearm() {
  // One read takes what is queued (up to 64 KiB of events); whatever is left wakes the next wait.
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t got;
  do {
    got = ::read(impl_->inotify.get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == EAGAIN) return {};
  if (got <= 0) return fail(errno_error(got < 0 ? errno : EIO));
  bool rescan = false;
  for (ssize_t at = 0; at < got;) {
    auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    // A new folder is watched with what it already holds; after a lost queue, the whole tree.
    if (event->mask & IN_Q_OVERFLOW) rescan = true;
    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) rescan = true;
  }
  // Adding a watch to a folder already watched changes nothing, so the walk may repeat itself.
  if (rescan) (void)impl_->watch_tree(impl_->folder, true);
  return {};
}

}  // namespace pemrow::platform
