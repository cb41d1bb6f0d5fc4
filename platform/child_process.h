#pragma once
// Child processes, started without a shell and without a console window: the program and its
// arguments go to the system as a list, never as a command line to be parsed.

#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

struct ChildSpec {
  // A path, or a bare name looked up in the program search path (absolute folders only, never
  // the current folder).
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name
  bool feed_stdin = false;        // else standard input is the null device
  // Variables set (or replaced) in the child's environment, which is otherwise ours less the
  // variables the program keeps from its children (child_environment.h).
  std::vector<std::pair<std::string, std::string>> env;
  // When set, standard output and standard error are appended to this file instead of pipes.
  std::optional<std::filesystem::path> log_to;
};

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
  int code = 0;
  int signal = 0;
  bool success() const { return signal == 0 && code == 0; }
};

// A started child. Dropping it before it has been reaped kills and reaps it, so a caller that
// gives up leaves no process behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        exit_(std::move(other.exit_)),
        stdin_(std::move(other.stdin_)),
        stdout_(std::move(other.stdout_)),
        stderr_(std::move(other.stderr_)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      kill();
      pid_ = std::exchange(other.pid_, -1);
      exit_ = std::move(other.exit_);
      stdin_ = std::move(other.stdin_);
      stdout_ = std::move(other.stdout_);
      stderr_ = std::move(other.stderr_);
    }
    return *this;
  }
  ~ChildProcess() { kill(); }

  pid_t id() const { return pid_; }
  // Becomes readable when the child has exited (a pidfd here, a process handle on Windows).
  NativeHandle exit_handle() const { return exit_.get(); }
  // The parent's ends of the child's streams; each may be taken over by the caller.
  OwnedHandle& stdin_pipe() { return stdin_; }
  OwnedHandle& stdout_pipe() { return stdout_; }
  OwnedHandle& stderr_pipe() { return stderr_; }

  // Waits for the child to exit and reaps it (blocks when it has not exited yet).
  Result<ChildExit> wait();
  void kill();

 private:
  friend Result<ChildProcess> spawn_child(const ChildSpec& spec);
  pid_t pid_ = -1;
  OwnedHandle exit_, stdin_, stdout_, stderr_;
};

// Starts the child with its standard output and standard error connected to pipes.
Result<ChildProcess> spawn_child(const ChildSpec& spec);

// The program a bare name resolves to on the search path, or none.
Result<std::filesystem::path> find_program(const std::filesystem::path& program);

}  // namespace pemrow::platform
