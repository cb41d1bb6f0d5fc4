// The host folder's watches and the events they bring, turned into the host's changes.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "pemrow-sync/batch/event_batch.h"
#include "standin/shares/host_entry.h"
#include "standin/shares/mirror.h"
#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

// Writes are watched too, so that a save within one tick of the clock is told from no change. A
// folder's own move tells where the rename of a folder ends (read_to_end_of_folder_moves).
constexpr std::uint32_t watch_mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;

// How long a read waits for the rest of a folder's rename. The kernel queues it a moment after the
// first half; the wait only ends a read for a kernel that never told the rest.
constexpr int folder_move_end_wait_ms = 1000;

}  // namespace

void Mirror::add_watch(const std::string& path) {
  auto folder = sync::open_beneath(host_, path, O_PATH | O_DIRECTORY);
  if (!folder) return;
  // Through the handle, so the watch is on the folder reached beneath the root, never on a link's target.
  int wd = inotify_add_watch(inotify_fd_, fmt::format("/proc/self/fd/{}", folder->get()).c_str(), watch_mask);
  if (wd < 0) return;
  // The same folder gives the same descriptor. Another one means the path holds a new folder: the
  // old one's watch may outlive its removal (its end is told only once nothing holds it), and it
  // keeps its path until then, so that no event of a folder moved unseen is lost.
  if (auto known = watches_.find(path); known != watches_.end() && known->second == wd) return;
  // The same folder under another path: a move read late took its watch along (the move was of
  // an entry that stood at the name before the folder), and that path no longer leads to it.
  if (auto before = watch_paths_.find(wd); before != watch_paths_.end()) {
    if (auto stale = watches_.find(before->second); stale != watches_.end() && stale->second == wd) watches_.erase(stale);
    carry_own_moves({{before->second, path}});
  }
  watch_paths_[wd] = path;
  watches_[path] = wd;
  struct stat st;
  if (fstat(folder->get(), &st) == 0) watched_folders_[wd] = {st.st_dev, st.st_ino};
}

bool Mirror::watched(const std::string& path) {
  auto watch = watches_.find(path);
  if (watch == watches_.end()) return false;
  auto folder = watched_folders_.find(watch->second);
  auto at = sync::locate(host_, path);
  struct stat st;
  return folder != watched_folders_.end() && at && fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         folder->second == std::pair<dev_t, ino_t>{st.st_dev, st.st_ino};
}

void Mirror::carry_own_moves(const std::map<std::string, std::string>& renamed) {
  // The events a folder's watch holds, those of the mirror's own moves in it among them, are read
  // under the new name: a write of its own seen as the host's would go back to the copy.
  std::lock_guard hold(lock_);
  auto carried = [&](const std::string& path) {
    auto folder = renamed.find(folder_of(path));
    return folder == renamed.end() ? path : join(folder->second, leaf(path));
  };
  std::multiset<std::pair<std::string, std::string>> moves;
  for (const auto& [source, destination] : own_moves_) moves.emplace(carried(source), carried(destination));
  own_moves_ = std::move(moves);
}

void Mirror::forget_watches(const std::string& path) {
  for (auto& [rest, wd] : take_subtree(watches_, path)) {
    // A descriptor the watch now tells at another path is that folder's, and stays.
    if (auto told = watch_paths_.find(wd); told != watch_paths_.end() && told->second != path + rest) continue;
    inotify_rm_watch(inotify_fd_, wd);
    watch_paths_.erase(wd);
    watched_folders_.erase(wd);
  }
}

void Mirror::watch_loop() {
  alignas(inotify_event) char buffer[64 * 1024];
  while (!stopping_) {
    // What the last changes sent waits in the queue no longer than until the next wait.
    (void)flush();
    if (options_.before_watch_wait) options_.before_watch_wait();
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, next_wait_ms());
    if (ready == 0) {
      drain_rechecks();
      if (audit_due()) audit();
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      return set_failed(fmt::format("watch {}: {}", options_.host.string(), std::strerror(errno)));
    }
    if (fds[1].revents) {
      std::uint64_t count;
      (void)!read(wake_fd_, &count, sizeof count);
      if (stopping_) return;
      drain_rechecks();
    }
    if (fds[0].revents) {
      ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
      if (n > 0) {
        auto events = parsed_events(buffer, n);
        read_to_end_of_folder_moves(events, buffer, sizeof buffer);
        handle_events(events);
      }
    }
  }
}

std::vector<sync::RawEvent> Mirror::parsed_events(const char* buffer, ssize_t size) {
  // Names the frames cannot carry are kept: the look at them reports them left out.
  return sync::parse_inotify_events(std::span(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size)),
                                    sync::NameFilter::keep_all);
}

void Mirror::read_to_end_of_folder_moves(std::vector<sync::RawEvent>& events, char* buffer, std::size_t size) {
  // A read can end between a rename's two halves; the half read alone would be taken for a
  // removal, the other for a new folder, and the move sent as neither.
  auto watch_of = [&](int wd, std::string_view name) -> std::optional<int> {
    auto folder = watch_paths_.find(wd);
    if (folder == watch_paths_.end()) return std::nullopt;
    auto watch = watches_.find(join(folder->second, name));
    if (watch == watches_.end()) return std::nullopt;
    return watch->second;
  };
  while (sync::unfinished_folder_move(events, watch_of)) {
    pollfd ready{inotify_fd_, POLLIN, 0};
    int waited = poll(&ready, 1, folder_move_end_wait_ms);
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) return;
    ssize_t n = read(inotify_fd_, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    auto more = parsed_events(buffer, n);
    events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
}

void Mirror::handle_events(const std::vector<sync::RawEvent>& events) {
  if (!events.empty()) {
    std::lock_guard hold(lock_);
    note_change();
  }
  auto actions = sync::classify_events(events, watch_paths_);
  for (const auto& action : actions) {
    switch (action.kind) {
      case sync::EventAction::overflow: {
        // Events were lost: every recorded path and the whole folder are compared again.
        std::vector<std::string> recorded;
        {
          std::lock_guard hold(lock_);
          for (const auto& entry : records_) recorded.push_back(entry.first);
          own_moves_.clear();
        }
        for (const auto& path : recorded) reconcile(path);
        walk_folder("", nullptr);
        return;
      }
      case sync::EventAction::watch_gone:
        if (auto folder = watch_paths_.find(action.wd); folder != watch_paths_.end()) {
          // A folder renamed over this one holds the path now, under a watch of its own.
          if (auto watch = watches_.find(folder->second); watch != watches_.end() && watch->second == action.wd)
            watches_.erase(watch);
          watch_paths_.erase(folder);
        }
        watched_folders_.erase(action.wd);
        break;
      case sync::EventAction::moved:
        send_rename(action.path, action.to, action.is_dir);
        break;
      case sync::EventAction::created: {
        // A new file is sent once it is closed; links and the like have no such moment.
        auto status = sync::lstat_path(host_, action.path);
        if (status && !S_ISREG(status->mode)) reconcile(action.path);
        break;
      }
      case sync::EventAction::new_dir: {
        // A folder moved back in under the watch it kept (moved out of the share and back, or
        // through a folder not watched yet): what it holds was looked at while it was away, where
        // the host held nothing, and is compared again. A folder made anew is walked as it is
        // decided.
        bool back = watched(action.path);
        reconcile(action.path);
        if (back) walk_folder(action.path, nullptr);
        break;
      }
      case sync::EventAction::changed:
        if (!action.settled || action.written) {
          // Written (or moved in from outside): what it holds is new, whatever size and time the
          // record says, since the clock of the file system moves in ticks. The mirror's own file
          // put in place from its temporary name is not.
          std::lock_guard hold(lock_);
          auto own = std::find_if(own_moves_.begin(), own_moves_.end(), [&](const auto& move) { return move.second == action.path; });
          if (own != own_moves_.end() && action.settled) own_moves_.erase(own);
          else note_host_write(action.path);
        } else if (action.removed) {
          // Removed or moved away: a file the look finds at the name came after, whatever size and
          // time it shares with the record (`rm -rf out; mv tmp out`, with an unpacker's times or
          // within one tick of the clock), but for the mirror's own write put in place since, or
          // its own move of a folder above (a container's `mv tmp out` written back after its
          // `rm -rf out`).
          auto now = host_entry(host_, action.path);
          std::lock_guard hold(lock_);
          auto own_landing = [&](const auto& move) {
            return action.path == move.second || action.path.starts_with(move.second + "/");
          };
          if (now && now->kind == sync::EntryKind::file && std::none_of(own_moves_.begin(), own_moves_.end(), own_landing))
            note_host_write(action.path);
        }
        if (!action.settled) break;  // sent once the writer closes it
        // Moved out of the folder or removed: what it holds is no longer the share's, and a new
        // folder made under the old name needs watches of its own.
        if (watches_.contains(action.path) && !watched(action.path)) forget_watches(action.path);
        reconcile(action.path);
        break;
    }
  }
}

}  // namespace pemrow::standin
