#pragma once
// Holds the agent on its way into a chosen system call, so that a test can change the tree at that
// exact point of the agent's work: between a look at a file and the call that acts on what it saw,
// where a container's process may come in on a real machine. The agent is traced as a debugger
// traces it; nothing of the agent is replaced.

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pemrow::sync {

// The calls by which the agent looks at an entry by name, and by which it moves one, where this
// machine has them.
inline const std::vector<long> LOOK_CALLS = {
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_statx
    SYS_statx,
#endif
};
inline const std::vector<long> MOVE_CALLS = {
#ifdef SYS_renameat
    SYS_renameat,
#endif
    SYS_renameat2,
    // A new file written without a name is linked into its place.
    SYS_linkat,
};

// Every thread of the agent is held alike, those it starts while held too: the call may come from
// any of them. Once one of them is held at the call, the others go on only to their next call.
class SyscallHold {
 public:
  explicit SyscallHold(pid_t pid) : pid_(pid) {
    // Listed again until a listing finds no thread not yet tried: a stopped thread starts none.
    std::vector<pid_t> tried;
    for (bool more = true; more;) {
      more = false;
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (std::find(tried.begin(), tried.end(), tid) != tried.end() || find(tid)) continue;
        tried.push_back(tid);
        more = true;
        if (ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(OPTIONS)) != 0) continue;
        ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        threads_.push_back({tid});
        std::size_t at = threads_.size() - 1;
        if (!wait_stopped(at)) threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    attached_ = find(pid_) != nullptr;
    if (!attached_) release();
  }
  SyscallHold(const SyscallHold&) = delete;
  SyscallHold& operator=(const SyscallHold&) = delete;
  ~SyscallHold() { release(); }

  bool attached() const { return attached_; }

  // Lets the agent run until one of its threads is about to enter one of the calls; false when the
  // agent ended first.
  bool until_entering(std::span<const long> calls) { return until(calls, false, {}); }
  bool until_entering(std::initializer_list<long> calls) { return until_entering(std::span(calls.begin(), calls.size())); }
  // The same until one has just come back from one of them (with that result, when one is given:
  // a failure is the negated error number).
  bool until_leaving(std::span<const long> calls, std::optional<long> returning = {}) {
    return until(calls, true, returning);
  }
  bool until_leaving(std::initializer_list<long> calls, std::optional<long> returning = {}) {
    return until_leaving(std::span(calls.begin(), calls.size()), returning);
  }

  // The agent goes on untraced.
  void release() {
    for (Thread& thread : threads_)
      if (!thread.stopped) ptrace(PTRACE_INTERRUPT, thread.tid, nullptr, nullptr);
    // A thread started meanwhile is among them, and is stopped by its start.
    for (std::size_t i = 0; i < threads_.size(); ++i)
      if (!threads_[i].stopped) wait_stopped(i);
    for (Thread& thread : threads_)
      if (thread.stopped) ptrace(PTRACE_DETACH, thread.tid, nullptr, reinterpret_cast<void*>(thread.signal));
    threads_.clear();
    attached_ = false;
  }

 private:
  static constexpr long OPTIONS = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE;

  struct Thread {
    pid_t tid;
    bool stopped = false;
    long signal = 0;    // a signal the thread was stopped to receive, passed on
    long entered = -1;  // the call it last entered
  };
  pid_t pid_;
  bool attached_ = false;
  std::vector<Thread> threads_;

  Thread* find(pid_t tid) {
    for (Thread& thread : threads_)
      if (thread.tid == tid) return &thread;
    return nullptr;
  }

  // Whether a stop is for a signal sent to the thread, which is passed on when it goes on: not one
  // at a call, at an event of the trace, or at the interruption of the trace itself.
  static bool is_signal(int status) {
    int signal = WSTOPSIG(status);
    return status >> 16 == 0 && signal != SIGTRAP && signal != (SIGTRAP | 0x80);
  }

  // Takes one stop or end of the thread, if it has one to tell: the test's other children (and
  // their ends) are not the hold's to take, so each thread is waited for by its own id.
  bool take_event(Thread& thread, int& status) {
    pid_t got = waitpid(thread.tid, &status, WNOHANG | __WALL);
    if (got != thread.tid) return false;
    if (!WIFSTOPPED(status)) {
      thread.stopped = false;
      thread.tid = -1;  // ended
      return true;
    }
    thread.stopped = true;
    unsigned long started = 0;
    if (status >> 16 == PTRACE_EVENT_CLONE && ptrace(PTRACE_GETEVENTMSG, thread.tid, nullptr, &started) == 0 &&
        !find(static_cast<pid_t>(started)))
      threads_.push_back({static_cast<pid_t>(started)});
    return true;
  }

  // Waits for the next stop of the thread at `index`; false when it ended. By index, as a thread
  // started meanwhile is added to the list.
  bool wait_stopped(std::size_t index) {
    for (int status; !threads_[index].stopped;) {
      if (!take_event(threads_[index], status)) {
        usleep(20);
        continue;
      }
      Thread& thread = threads_[index];
      if (thread.tid < 0) return false;
      if (is_signal(status)) thread.signal = WSTOPSIG(status);
    }
    return true;
  }

  bool until(std::span<const long> calls, bool leaving, std::optional<long> returning) {
    while (attached_) {
      // A thread that cannot be resumed has ended, and its end is still to be taken.
      for (Thread& thread : threads_)
        if (thread.stopped) {
          ptrace(PTRACE_SYSCALL, thread.tid, nullptr, reinterpret_cast<void*>(thread.signal));
          thread.stopped = false;
          thread.signal = 0;
        }
      // The next stop of any thread; a thread started meanwhile is added to the list as it is read.
      bool any = false;
      for (std::size_t i = 0; i < threads_.size(); ++i) {
        int status;
        pid_t tid = threads_[i].tid;
        if (threads_[i].stopped || !take_event(threads_[i], status)) continue;
        any = true;
        if (threads_[i].tid < 0) {
          threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i--));
          if (tid == pid_) return attached_ = false;
          continue;
        }
        Thread& thread = threads_[i];
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
          if (is_signal(status)) thread.signal = WSTOPSIG(status);
          continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        bool now_leaving = info.op == PTRACE_SYSCALL_INFO_EXIT;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) thread.entered = static_cast<long>(info.entry.nr);
        else if (!now_leaving) continue;
        if (now_leaving != leaving) continue;
        if (returning && info.exit.rval != *returning) continue;
        for (long call : calls)
          if (thread.entered == call) return true;
      }
      if (!any) usleep(20);
    }
    return false;
  }
};

}  // namespace pemrow::sync
