#include "pemrow-sync/linux/new_file_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/sync/proto/frame_output.h"
#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/dir_cache.h"
#include "pemrow-sync/linux/agreed_check.h"
#include "pemrow-sync/linux/requests.h"
#include "pemrow-sync/linux/serve_state.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

using Made = NewFile::Made;

// What the thread that makes a file finds is kept beside it; whether it is made is told under the
// pool's lock.
Made failed(NewFile& file, int code) {
  file.error = os_error_text(code);
  return Made::failed;
}

// The file's bytes, time, owner and bits, and its status then; false (with the failure noted)
// where any of them fails.
bool fill(NewFile& file, int fd, bool unnamed) {
  if (auto written = write_all(fd, file.bytes); !written) {
    file.error = written.error().text;
    return false;
  }
  if (file.mtime_ns)
    if (int code = set_write_time(fd, *file.mtime_ns)) {
      failed(file, code);
      return false;
    }
  struct stat st;
  if (fstat(fd, &st) != 0 || !take_owner_and_mode(file.uid, file.gid, fd, file.mode, st)) {
    failed(file, errno);
    return false;
  }
  if (unnamed && file.mtime_ns) file.unnamed_name = unnamed_name_of(file.path, st.st_ino);
  file.status = status_of(st);
  file.ino = st.st_ino;
  return true;
}

// Where the file system makes no unnamed files: written under the agent's temporary name, whose
// notifications are passed over, and linked at the name, which never replaces one either.
Made make_through_temporary_name(NewFile& file) {
  file.unnamed_refused = true;
  int dir = file.dir->get();
  std::string temp = temp_name_for(file.name);
  UniqueFd fd(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.mode));
  // A temporary file left over by an earlier session fails this Put and goes, so that the next
  // finds the name free.
  Made made = fd ? Made::failed : (errno != EEXIST && raced_by_container(errno) ? Made::raced : failed(file, errno));
  if (fd && fill(file, fd.get(), false)) {
    fd.reset();
    if (linkat(dir, temp.c_str(), dir, file.name.c_str(), 0) == 0) made = Made::linked;
    else made = raced_by_container(errno) ? Made::raced : failed(file, errno);
  }
  if (made == Made::linked) tell_watchers_written(dir, file.name);
  unlinkat(dir, temp.c_str(), 0);
  return made;
}

Made make(NewFile& file) {
  if (!file.unnamed) return make_through_temporary_name(file);
  int dir = file.dir->get();
  UniqueFd fd(openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, file.mode));
  if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return make_through_temporary_name(file);
  if (!fd) return raced_by_container(errno) || folder_removed(dir, errno) ? Made::raced : failed(file, errno);
  if (!fill(file, fd.get(), true)) return Made::failed;
  int linked = link_unnamed(fd.get(), dir, file.name);
  if (linked == ENOSYS) return make_through_temporary_name(file);
  if (raced_by_container(linked)) return Made::raced;
  if (linked != 0) return failed(file, linked);
  tell_watchers_written(dir, file.name);
  return Made::linked;
}

// The oldest file not taken whose folder no thread is making a file in, else the oldest not taken.
NewFile& next_file(NewFilePool& pool) {
  NewFile* oldest = nullptr;
  for (NewFile& file : pool.files) {
    if (file.taken) continue;
    if (std::ranges::find(pool.folders_in_making, file.dir.get()) == pool.folders_in_making.end()) return file;
    if (!oldest) oldest = &file;
  }
  return *oldest;
}

// Takes the next file and makes it, the lock held on entry and on return.
void make_one(NewFilePool& pool, std::unique_lock<std::mutex>& hold) {
  NewFile& file = next_file(pool);
  file.taken = true;
  --pool.untaken;
  pool.folders_in_making.push_back(file.dir.get());
  hold.unlock();
  Made made = make(file);
  hold.lock();
  pool.folders_in_making.erase(std::ranges::find(pool.folders_in_making, file.dir.get()));
  file.made = made;
  --pool.unmade;
  if (pool.wake_at && pool.unmade <= *pool.wake_at) pool.made.notify_one();
}

void make_files(NewFilePool& pool) {
  std::unique_lock hold(pool.lock);
  while (true) {
    pool.work.wait(hold, [&] { return pool.stopping || pool.untaken > 0; });
    if (pool.untaken == 0) return;
    make_one(pool, hold);
  }
}

// Waits until no more than `unmade` files are unmade and the oldest is made. The serve loop makes
// files itself meanwhile, rather than wait on threads that a loaded machine may not run at once.
void wait_for_files(NewFilePool& pool, std::unique_lock<std::mutex>& hold, std::size_t unmade) {
  pool.work.notify_all();
  auto done = [&] { return pool.unmade <= unmade && (pool.files.empty() || pool.files.front().made != Made::not_yet); };
  while (!done() && pool.untaken > 0) make_one(pool, hold);
  pool.wake_at = unmade;
  pool.made.wait(hold, done);
  pool.wake_at.reset();
}

// Takes the files made off the front, the pool's lock held, up to the first not yet made.
void take_made(NewFilePool& pool, std::vector<NewFile>& made) {
  while (!pool.files.empty() && pool.files.front().made != Made::not_yet) {
    made.push_back(std::move(pool.files.front()));
    pool.files.pop_front();
  }
}

NewFilePool& pool_of(ServeState& state) {
  if (!state.new_files) {
    state.new_files = std::make_unique<NewFilePool>();
    for (std::size_t i = 0; i < NEW_FILE_THREADS; ++i)
      state.new_files->threads.emplace_back(make_files, std::ref(*state.new_files));
  }
  return *state.new_files;
}

// A folder the container moved away after the serve loop reached it took the files linked in it
// along, or had them linked where it went: none of them stands at its Put's path. Each goes again
// (where it is still the agent's) and is answered as raced, its folder's move reported first. Each
// folder is looked at once for all its files, from the `from`th file on.
void withdraw_misplaced(ServeState& state, std::vector<NewFile>& made, std::size_t from) {
  std::vector<std::pair<const UniqueFd*, bool>> looked;  // a folder's handle, and whether it stands
  for (std::size_t i = from; i < made.size(); ++i) {
    NewFile& file = made[i];
    if (file.made != Made::linked) continue;
    auto seen = std::ranges::find(looked, file.dir.get(), &std::pair<const UniqueFd*, bool>::first);
    if (seen == looked.end())
      seen = looked.insert(looked.end(), {file.dir.get(), folder_stands_at(state.tree, file.path, file.dir->get())});
    if (seen->second) continue;
    withdraw_new_file(file.dir->get(), file.name, file.ino, file.status);
    file.made = Made::raced;
  }
}

// What the agent keeps of a file made, as where it makes the file itself: taken in before the
// notifications are next read, so that those of the file's own making are known as the agent's.
void take_in(ServeState& state, NewFile& file) {
  if (file.unnamed_refused) state.unnamed_refused = true;
  if (!file.unnamed_name.empty()) state.unnamed_names.insert(std::move(file.unnamed_name));
  if (file.made != Made::linked) return;
  const FileStatus& st = file.status;
  known_insert(state.known, file.path, {EntryKind::file, st.mode & 07777, st.mtime_ns, st.size, {}});
  known_mark_supervisors(state.known, file.path);
  // Writes to the name that the notifications still hold came before the link: none is of this file.
  state.modified.erase(file.path);
  note_own_link(state, file.path);
}

// As a Put's answer where the agent makes the file itself, once taken in. A raced file's answer
// reads the notifications: every file handed over is made and taken in before it.
Status answer(ServeState& state, const NewFile& file) {
  switch (file.made) {
    case Made::linked:
      return send_done(state, file.id, Result<FileStatus>(file.status));
    case Made::raced:
      // What the container made at the name, or where the folder went, stays, and is reported first.
      return send_done(state, file.id, busy_after_race(state, {file.path}));
    case Made::failed:
    case Made::not_yet:
      break;
  }
  return send_done(state, file.id, Status(fail(file.error)));
}

}  // namespace

NewFilePool::~NewFilePool() {
  {
    std::lock_guard hold(lock);
    stopping = true;
  }
  work.notify_all();
  for (std::thread& thread : threads) thread.join();
}

Result<bool> hand_over_new_file(ServeState& state, const Put& put, FrameReader& frames) {
  if (put.base || put.size > NEW_FILE_AT_MOST || state.incoming) return false;
  if (known_get(state.known, put.path) || pending_contains(state.writes, put.path)) return false;
  if (state.new_files && state.new_files->paths.contains(put.path)) return false;
  auto at = locate_cached(state, put.path);
  if (!at) return false;
  NewFile file;
  file.bytes.reserve(static_cast<std::size_t>(put.size));
  // The Data that follows, all of it already read, or none taken.
  std::size_t first_unread = frames.start;
  while (file.bytes.size() < put.size) {
    auto body = take_body(frames);
    if (!body || !*body || (**body)[0] != 3) {
      frames.start = first_unread;
      return false;
    }
    auto bytes = (*body)->subspan(1);
    std::size_t take = std::min<std::size_t>(bytes.size(), put.size - file.bytes.size());
    file.bytes.insert(file.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  }
  file.id = put.id;
  file.path = put.path;
  file.name = std::move(at->name);
  if (at->shared) file.dir = std::move(at->shared);
  else if (at->owned) file.dir = std::make_shared<const UniqueFd>(std::move(at->owned));
  else file.dir = std::make_shared<const UniqueFd>(dup(at->dir));
  file.mode = put.mode & 07777;
  if (put.put_mode != PutMode::create) file.mtime_ns = put.mtime_ns;
  file.uid = state.uid;
  file.gid = state.gid;
  file.unnamed = !state.unnamed_refused;
  // No folder was made for it: a failure reports none made for an earlier request.
  state.made_parents.clear();

  NewFilePool& pool = pool_of(state);
  if (pool.files.size() >= NEW_FILES_IN_HAND) {
    std::unique_lock hold(pool.lock);
    wait_for_files(pool, hold, NEW_FILES_IN_HAND / 2);
    hold.unlock();
    if (auto answered = answer_new_files(state, false); !answered) return fail(answered.error());
  }
  pool.paths.insert(file.path);
  std::lock_guard hold(pool.lock);
  pool.files.push_back(std::move(file));
  ++pool.unmade;
  // The threads are set going for a run of files, not woken for each.
  if (++pool.untaken == NEW_FILES_A_WAKE) pool.work.notify_all();
  return true;
}

Status answer_new_files(ServeState& state, bool all) {
  if (!state.new_files) return {};
  NewFilePool& pool = *state.new_files;
  // The files made are taken off in one hold of the lock, which the threads need for every file.
  std::vector<NewFile> made;
  {
    std::unique_lock hold(pool.lock);
    pool.work.notify_all();
    if (all) wait_for_files(pool, hold, 0);
    take_made(pool, made);
  }
  withdraw_misplaced(state, made, 0);
  // A raced file's answer reads the notifications, which must then tell of no file still being
  // made, and of every file made as the agent's own: all are made and taken in before it.
  if (std::ranges::find(made, Made::raced, &NewFile::made) != made.end()) {
    std::size_t looked_at = made.size();
    {
      std::unique_lock hold(pool.lock);
      wait_for_files(pool, hold, 0);
      take_made(pool, made);
    }
    withdraw_misplaced(state, made, looked_at);
  }
  for (NewFile& file : made) take_in(state, file);
  // What that read reports comes after the answers of all the files made: their links may have come
  // before the container's change (a folder removed above one of them, or moved once it was found
  // in place, is then told after its answer, as where nothing raced), so the raced files are
  // answered last. A busy answer changes nothing, so its place among the others tells nothing of
  // the tree.
  for (bool raced : {false, true})
    for (const NewFile& file : made) {
      if ((file.made == Made::raced) != raced) continue;
      pool.paths.erase(file.path);
      if (auto answered = answer(state, file); !answered) return answered;
    }
  return {};
}

bool new_files_in_hand(const ServeState& state) { return state.new_files && !state.new_files->paths.empty(); }

}  // namespace pemrow::sync
