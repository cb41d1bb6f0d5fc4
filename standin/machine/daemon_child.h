#pragma once
// A long-lived child process started without a shell: the engine service under the supervisor,
// or the supervisor under `pemrow start`. Its output goes to a log file, it gets the environment
// entries it needs on top of the inherited ones, and it runs in a process group of its own.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::standin {

struct DaemonSpec {
  std::vector<std::string> argv;       // argv[0] is looked up on PATH when it holds no '/'
  std::vector<std::string> extra_env;  // NAME=value entries that replace inherited ones
  std::filesystem::path log;           // standard output and error are appended here
  // Ends with the parent (the engine dies with its supervisor); else it starts a new session and
  // outlives the parent (a supervisor started by `pemrow start`).
  bool dies_with_parent = true;
};

class DaemonChild {
 public:
  DaemonChild() = default;
  DaemonChild(DaemonChild&& other) noexcept;
  DaemonChild& operator=(DaemonChild&& other) noexcept;
  ~DaemonChild();

  static Result<DaemonChild> start(const DaemonSpec& spec);

  pid_t id() const { return pid_; }
  // Readable once the child has exited.
  int exit_fd() const { return pidfd_; }
  void signal(int sig) const;
  // The exit status text ("exit status 1", "killed by signal 9") once it has exited; reaps it.
  std::optional<std::string> reap();
  // Releases the child without waiting for it or killing it.
  void detach();

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace pemrow::standin
