/*
 * Starts programs without a shell and reaps them. spawn_child resolves the program, prepares pipes
 * or a log file, spawns, and opens a pidfd for the new process; the ChildProcess it returns holds
 * the parent's pipe ends. A successful wait, or kill, reaps the process and sets pid_ to -1, after
 * which wait fails with ECHILD and kill does nothing.
 */
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_environment.h"

namespace pemrow::platform {
namespace {

struct PipeEnds {
  OwnedHandle read, write;
};

Result<PipeEnds> make_pipe() {
  int ends[2];
  // Close-on-exec keeps these descriptors out of other children. A stray copy of a write end
  // elsewhere would keep the reader from seeing end of file after the intended child has exited.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_error(errno));
  return PipeEnds{OwnedHandle(ends[0]), OwnedHandle(ends[1])};
}

// Process handles that cannot be confused with a later process of the same id. Called through
// the system call, as the C library's declarations of them are not usable from C++ here.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::filesystem::path> find_program(const std::filesystem::path& program) {
  // A name with a slash is taken as a path and returned unchecked, so a missing file shows up only
  // when posix_spawn fails.
  if (program.native().find('/') != std::string::npos) return program;
  if (program.empty()) return fail(errno_error(ENOENT));
  const char* search = std::getenv("PATH");
  std::string_view folders = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // Only absolute folders: an empty or relative entry would run a program from wherever the
    // current folder happens to be.
    if (!folder.starts_with('/')) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (is_executable_file(candidate)) return candidate;
  }
  return fail(errno_error(ENOENT));
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  // Through the pidfd, so a recycled process id can never be hit.
  if (exit_) pidfd_send_signal(exit_.get(), SIGKILL);
  int status = 0;
  // Reaps the child so that it does not stay a zombie; an interrupting signal only repeats the
  // call.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Result<ChildExit> ChildProcess::wait() {
  if (pid_ <= 0) return fail(errno_error(ECHILD));
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) return fail(errno_error(errno));
  pid_ = -1;
  // Death by signal follows the shell's convention: SIGKILL, which is 9, gives code 137 and signal
  // 9.
  if (WIFSIGNALED(status)) return ChildExit{.code = 128 + WTERMSIG(status), .signal = WTERMSIG(status)};
  return ChildExit{.code = WEXITSTATUS(status)};
}

Result<ChildProcess> spawn_child(const ChildSpec& spec) {
  auto program = find_program(spec.program);
  if (!program) return fail(program.error());

  std::optional<PipeEnds> out, err;
  OwnedHandle log;
  if (spec.log_to) {
    log.reset(::open(spec.log_to->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!log) return fail(errno_error(errno));
  } else {
    auto made_out = make_pipe();
    if (!made_out) return fail(made_out.error());
    auto made_err = make_pipe();
    if (!made_err) return fail(made_err.error());
    out = std::move(*made_out);
    err = std::move(*made_err);
  }
  std::optional<PipeEnds> in;
  if (spec.feed_stdin) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    in = std::move(*made);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in) posix_spawn_file_actions_adddup2(&actions, in->read.get(), 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With a log, 1 and 2 are copies of one append-mode descriptor, so both streams land in the file
  // in the order they are written.
  posix_spawn_file_actions_adddup2(&actions, log ? log.get() : out->write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, log ? log.get() : err->write.get(), 2);

  // The child starts with default signal handling, whatever the parent set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the two signal sets above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program.native());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  // These pointers reach into argv_text, which must not grow from here on. The child sees argv[0]
  // as the caller wrote it, not the path that the search found.
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ChildEnvironment environment(spec.env);

  pid_t pid = -1;
  // posix_spawn returns its error number directly, so errno is not consulted.
  int code = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), environment.entries());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return fail(errno_error(code));

  ChildProcess child;
  child.pid_ = pid;
  child.exit_ = OwnedHandle(pidfd_open(pid));
  if (!child.exit_) {
    // Saved first, as kill and waitpid may overwrite errno. A child without a pidfd is not handed
    // out but ended and reaped here.
    int open_error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    child.pid_ = -1;
    return fail(errno_error(open_error));
  }
  // Only the parent's ends move out. The child's ends close when this function returns, so a read
  // meets end of file once the child's side has closed its copies.
  if (out) child.stdout_ = std::move(out->read);
  if (err) child.stderr_ = std::move(err->read);
  if (in) child.stdin_ = std::move(in->write);
  return child;
}

}  // namespace pemrow::platform
