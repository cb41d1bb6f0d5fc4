#pragma once
// Holds the agent on its way into a chosen system call, so that a test can change the tree at that
// exact point of the agent's work: between a look at a file and the call that acts on what it saw,
// where a container's process may come in on a real machine. The agent is traced as a debugger
// traces it; nothing of the agent is replaced.

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <csignal>

#include <sys/syscall.h>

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

class SyscallHold {
 public:
  explicit SyscallHold(pid_t pid) : pid_(pid) {
    attached_ = ptrace(PTRACE_SEIZE, pid_, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) == 0;
    if (!attached_) return;
    ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
    int status;
    attached_ = waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status);
  }
  SyscallHold(const SyscallHold&) = delete;
  SyscallHold& operator=(const SyscallHold&) = delete;
  ~SyscallHold() { release(); }

  bool attached() const { return attached_; }

  // Lets the agent run until it is about to enter one of the calls; false when it ended first.
  bool until_entering(std::span<const long> calls) { return until(calls, false, {}); }
  bool until_entering(std::initializer_list<long> calls) { return until_entering(std::span(calls.begin(), calls.size())); }
  // The same until it has just come back from one of them (with that result, when one is given:
  // a failure is the negated error number).
  bool until_leaving(std::span<const long> calls, std::optional<long> returning = {}) {
    return until(calls, true, returning);
  }
  bool until_leaving(std::initializer_list<long> calls, std::optional<long> returning = {}) {
    return until_leaving(std::span(calls.begin(), calls.size()), returning);
  }

  // The agent goes on untraced.
  void release() {
    if (attached_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    attached_ = false;
  }

 private:
  pid_t pid_;
  bool attached_ = false;
  long entered_ = -1;  // the call the agent last entered

  bool until(std::span<const long> calls, bool leaving, std::optional<long> returning) {
    long signal = 0;  // a signal the agent was stopped to receive, passed on
    while (attached_) {
      if (ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(signal)) != 0) return false;
      signal = 0;
      int status;
      if (waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) return attached_ = false;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP) signal = WSTOPSIG(status);
        continue;
      }
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
      bool now_leaving = info.op == PTRACE_SYSCALL_INFO_EXIT;
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) entered_ = static_cast<long>(info.entry.nr);
      else if (!now_leaving) continue;
      if (now_leaving != leaving) continue;
      if (returning && info.exit.rval != *returning) continue;
      for (long call : calls)
        if (entered_ == call) return true;
    }
    return false;
  }
};

}  // namespace pemrow::sync
