#pragma once
// Small new files made on threads of their own while the serve loop reads the next requests. The
// kernel's making of a file costs far more than anything the agent does for it, and it makes files
// side by side on several processors, so a run of new files lands sooner made by a few threads.
//
// Only a Put of a file new to both sides (no base, nothing recorded), its bytes all in hand and its
// folder standing, is handed over: its link at the name is then all that can meet the container,
// and a link never replaces a name the container took meanwhile. A Create keeps the time of its
// write; any other such Put sets the time it names before the file has a name. Everything else
// waits until every file handed over is made and answered. So the answers go out in the order the
// requests came, and the change notifications are read only when the pool is empty: what they tell
// of the agent's own files is then known to be its own, and a local change is reported after the
// answers of the files made before it was read, as when the agent makes one file at a time. A file
// the container came in before (its name taken, its folder moved or removed; as a handle follows
// its folder wherever it goes, the folder is looked at again once its files are linked) is
// answered as the agent answers such a file of its own: the notifications are read and what stands
// is reported before the busy answer. That read waits for every file handed over, and comes after
// all their answers: such files are answered last.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/error/error.h"
#include "core/sync/proto/frame.h"
#include "core/sync/proto/frame_reader.h"
#include "pemrow-sync/fs/tree.h"
#include "pemrow-sync/fs/unique_fd.h"

namespace pemrow::sync {

struct ServeState;

// A file to make, and what became of it.
struct NewFile {
  std::uint64_t id = 0;
  std::string path;
  std::shared_ptr<const UniqueFd> dir;  // the folder it goes in
  std::string name;                     // its name there
  std::uint32_t mode = 0;               // its permission bits
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool unnamed = true;  // written without a name first, as far as the file system is known to allow
  // The write time the Put names; none for a Create, which keeps the time of its write.
  std::optional<std::int64_t> mtime_ns;
  std::vector<std::uint8_t> bytes;

  // Raced: the container took the name, or moved or removed the folder, before the link.
  enum class Made { not_yet, linked, raced, failed };
  bool taken = false;         // by a thread (or the waiting serve loop), under the pool's lock
  Made made = Made::not_yet;  // set by whoever made it, under the pool's lock
  FileStatus status;          // when linked
  std::uint64_t ino = 0;      // its node, when linked
  std::string error;          // when failed
  bool unnamed_refused = false;  // the file system made no unnamed file: it took a temporary name
  // Set once the time is set on the file without a name: the name the notification of that carries.
  std::string unnamed_name;
};

struct NewFilePool {
  std::mutex lock;
  std::condition_variable work;  // a file is handed over, or the pool stops
  std::condition_variable made;  // a file is made
  // Oldest first; the serve loop takes made ones off the front. A deque keeps the threads'
  // references valid as files are added and taken off.
  std::deque<NewFile> files;
  std::size_t untaken = 0;
  // The folders the threads are making files in: the kernel makes one folder's entries one at a
  // time, so a thread takes a file of another folder first.
  std::vector<const UniqueFd*> folders_in_making;
  std::size_t unmade = 0;
  // While the serve loop waits: it is woken once no more than this many are unmade. Each wake costs
  // it a switch of processors, so it waits for a run of files rather than for each.
  std::optional<std::size_t> wake_at;
  bool stopping = false;
  std::vector<std::thread> threads;
  // The paths of the files handed over and not yet answered: the serve loop's own.
  std::unordered_set<std::string> paths;

  NewFilePool() = default;
  NewFilePool(const NewFilePool&) = delete;
  NewFilePool& operator=(const NewFilePool&) = delete;
  // The files handed over are made before the threads end.
  ~NewFilePool();
};

// Threads that make files, and how many files may wait for them: enough to keep them busy across
// one read of the supervisor's requests, few enough that the answers are not held back long.
inline constexpr std::size_t NEW_FILE_THREADS = 4;
inline constexpr std::size_t NEW_FILES_IN_HAND = 64;
// Idle threads are woken once this many files wait for them, not for each.
inline constexpr std::size_t NEW_FILES_A_WAKE = 8;
// The largest file handed over: the bytes are held until it is made.
inline constexpr std::uint64_t NEW_FILE_AT_MOST = 64 * 1024;

// Hands the Put over where it may be, its Data taken from the reader; false, the reader as it was,
// where the Put is to be carried out as every other request is (it is not a small Put of a file
// new to both sides, its folder cannot be reached, or its bytes have not all come yet).
Result<bool> hand_over_new_file(ServeState& state, const Put& put, FrameReader& frames);

// Answers the files made, oldest first, up to the first not yet made; with `all`, waits for every
// file handed over. Called with `all` before anything else is carried out or read. The threads
// start on what was handed over at the latest here: they are set going once for a run of files.
Status answer_new_files(ServeState& state, bool all);

// Whether files handed over are still to be answered.
bool new_files_in_hand(const ServeState& state);

}  // namespace pemrow::sync
