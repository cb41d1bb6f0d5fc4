/*
 * Starts a program with fork and exec, reports a failed exec to the caller as an ordinary error,
 * and then holds the child through both its pid and a pidfd. The pidfd serves for waiting and
 * signalling, the pid for reaping. An object that still holds a pid owns the child: destroying it
 * kills and reaps the process, unless it was reaped, moved from or detached before.
 */
#include "standin/machine/daemon_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace pemrow::standin {
namespace {

// The compared name includes its '=', so an extra PATH=x replaces PATH=/bin but leaves PATHEXT=y
// alone. For that, extra entries must be of the form NAME=value.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& e : extra) {
      auto name = e.substr(0, e.find('=') + 1);
      replaced = replaced || text.starts_with(name);
    }
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  return "ended";
}

}  // namespace

DaemonChild::DaemonChild(DaemonChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

// A child already held is killed and reaped before the other's is taken over; the self check keeps
// a self-move from killing its own child.
DaemonChild& DaemonChild::operator=(DaemonChild&& other) noexcept {
  if (this != &other) {
    this->~DaemonChild();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

DaemonChild::~DaemonChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

Result<DaemonChild> DaemonChild::start(const DaemonSpec& spec) {
  int log = ::open(spec.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return fail(with_context(fmt::format("open {}", spec.log.string()), errno_error(errno)));
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  // Everything the child needs is built before fork: after it only async-signal-safe calls run.
  std::vector<std::string> env = merged_environment(spec.extra_env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> candidates;
  if (args[0].find('/') != std::string::npos) {
    candidates.push_back(args[0]);
  } else if (const char* path = ::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      // Only absolute directories are searched: for podman, a PATH of /usr/bin::bin:/bin gives
      // /usr/bin/podman and /bin/podman, skipping the empty entry and the relative one.
      if (dir.starts_with("/")) candidates.push_back(std::string(dir) + "/" + args[0]);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // Taken before fork so that the child can tell whether its parent is still the same process.
  pid_t parent = ::getpid();

  // Carries the errno of a failed exec to the parent. Both ends close on exec, so a successful
  // exec shows as end of file.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return fail(errno_error(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int code = errno;
    ::close(log), ::close(null_in), ::close(ready[0]), ::close(ready[1]);
    return fail(with_context("start " + args[0], errno_error(code)));
  }
  if (pid == 0) {
    if (spec.dies_with_parent) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent ended before the death signal was set, that signal would not come, so the
      // child leaves by itself.
      if (::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
    } else {
      ::setsid();
    }
    // A blocked signal mask survives exec; without this reset the program would start with the
    // signals its parent had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(null_in, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    int error = ENOENT;
    for (const auto& candidate : candidates) {
      ::execve(candidate.c_str(), argv.data(), envp.data());
      // A candidate that exists but cannot be run, say with EACCES, is a more useful error than
      // ENOENT from a later directory.
      if (errno != ENOENT) error = errno;
    }
    (void)!::write(ready[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(log);
  ::close(null_in);
  ::close(ready[1]);
  int exec_error = 0;
  ssize_t n = ::read(ready[0], &exec_error, sizeof exec_error);
  ::close(ready[0]);
  // A whole errno arrived, so exec failed; the child is about to exit and is reaped here to leave
  // no zombie.
  if (n == sizeof exec_error) {
    ::waitpid(pid, nullptr, 0);
    return fail(with_context("start " + args[0], errno_error(exec_error)));
  }
  DaemonChild child;
  child.pid_ = pid;
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Returning here destroys the local child object, which kills and reaps the process that just
  // started.
  if (child.pidfd_ < 0) return fail(with_context("watch " + args[0], errno_error(errno)));
  ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
  return child;
}

void DaemonChild::signal(int sig) const {
  // Signalling through the pidfd cannot hit an unrelated process that was given the same pid
  // later.
  if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0);
}

std::optional<std::string> DaemonChild::reap() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return std::nullopt;
  // The kernel may reuse the number once it is reaped, so it is cleared to keep the destructor
  // from killing a stranger.
  pid_ = -1;
  return status_text(status);
}

void DaemonChild::detach() {
  pid_ = -1;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

}  // namespace pemrow::standin
