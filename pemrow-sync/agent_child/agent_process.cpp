/*
 * Runs the agent as a child process and talks to it over three pipes, one for each standard
 * stream. Spawning fills an AgentProcess with the parent's pipe ends, the pid and a frame writer;
 * reads then gather bytes in its frame buffer until a whole body can be cut. A length over the
 * limit sets `refused`, which stops later cutting. A recorded exit status means the child has been
 * reaped, so waiting and clean-up check it before they use the pid.
 */
#include "pemrow-sync/agent_child/agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/sync/proto/os_error.h"

extern char** environ;

namespace pemrow::sync {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the agent's output and reads once; false at its end or when the deadline passes first.
bool read_output(AgentProcess& agent, Clock::time_point deadline) {
  while (true) {
    // Worked out again on each turn, so a signal that interrupts poll does not lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{agent.output.get(), POLLIN, 0};
    // A negative timeout would make poll wait without end; clamped to 0, a passed deadline still
    // lets output that is already there be read.
    int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    auto more = read_more(agent.output.get(), agent.frames);
    return more && *more;
  }
}

// The next body; the refusal of a length over the limit once, and none after it, as at the end.
std::expected<std::optional<std::span<const std::uint8_t>>, OverLimit> cut_body(AgentProcess& agent,
                                                                                std::chrono::milliseconds timeout) {
  if (agent.refused) return std::nullopt;
  // One deadline spans every read of this call, so output that trickles in does not extend the
  // timeout.
  auto deadline = Clock::now() + timeout;
  while (true) {
    // The buffer is tried before the pipe: one read can bring several frames, and polling first
    // could wait for output that never comes.
    auto body = take_body(agent.frames);
    if (!body) agent.refused = true;
    if (!body || *body) return body;
    if (!read_output(agent, deadline)) return std::nullopt;
  }
}

}  // namespace

// Kills and reaps the child unless its status is recorded: once reaped, its pid may belong to
// another process.
static void end_process(AgentProcess& agent) {
  if (agent.pid > 0 && !agent.exit_status) {
    kill(agent.pid, SIGKILL);
    waitpid(agent.pid, nullptr, 0);
  }
}

AgentProcess::AgentProcess(AgentProcess&& other) noexcept { *this = std::move(other); }

AgentProcess& AgentProcess::operator=(AgentProcess&& other) noexcept {
  if (this == &other) return *this;
  end_process(*this);
  pid = std::exchange(other.pid, -1);
  input = std::move(other.input);
  output = std::move(other.output);
  errors = std::move(other.errors);
  frames = std::move(other.frames);
  refused = other.refused;
  writer = std::move(other.writer);
  exit_status = other.exit_status;
  return *this;
}

AgentProcess::~AgentProcess() { end_process(*this); }

Result<AgentProcess> spawn_agent(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
  // A test writing to an agent that has exited must see an error, not die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return fail(os_error(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across exec while the O_CLOEXEC originals close, so the
  // child keeps no write end of its own input and can see that input end.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Pointers are taken once the strings are in place, since a growing vector could move them.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A process group of its own: tests stop the agent now and then (SIGSTOP), and a stopped agent in
  // the group of a shell that exits meanwhile would be sent SIGHUP by the kernel and end.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  AgentProcess agent;
  int spawned = posix_spawn(&agent.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // If the parent kept the write ends of output and errors, its reads would not reach an end after
  // the child exits.
  close(in[0]), close(out[1]), close(err[1]);
  agent.input.reset(in[1]);
  agent.output.reset(out[0]);
  agent.errors.reset(err[0]);
  // posix_spawn returns the error number itself. The pid is unspecified after a failure, so it
  // goes back to -1 before the destructor can signal it.
  if (spawned != 0) {
    agent.pid = -1;
    return fail(os_error(spawned));
  }
  agent.writer = make_frame_output(agent.input.get());
  return agent;
}

Status send(AgentProcess& agent, const Frame& frame) { return send_frame(agent.writer, frame); }

Status send_raw(AgentProcess& agent, std::span<const std::uint8_t> bytes) { return write_all(agent.input.get(), bytes); }

std::optional<std::span<const std::uint8_t>> next_body(AgentProcess& agent, std::chrono::milliseconds timeout) {
  auto body = cut_body(agent, timeout);
  return body ? *body : std::nullopt;
}

std::optional<Frame> next_frame(AgentProcess& agent, std::chrono::milliseconds timeout) {
  auto body = cut_body(agent, timeout);
  if (!body) return Notice{"uncuttable output from the agent: " + over_limit_text(body.error())};
  if (!*body) return std::nullopt;
  // A body that does not decode leaves `refused` unset: its length was sound, so the next call
  // goes on with the following frame.
  auto frame = decode_frame(**body);
  if (!frame) return Notice{"undecodable frame from the agent: " + frame.error().text};
  return std::move(*frame);
}

void close_input(AgentProcess& agent) { agent.input.reset(); }

std::optional<int> wait_exit(AgentProcess& agent, std::chrono::milliseconds timeout) {
  if (agent.exit_status) return agent.exit_status;
  auto deadline = Clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t done = waitpid(agent.pid, &status, WNOHANG);
    if (done == agent.pid) {
      // Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
      agent.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return agent.exit_status;
    }
    if (Clock::now() >= deadline) {
      kill(agent.pid, SIGKILL);
      waitpid(agent.pid, nullptr, 0);
      // Marks the child as reaped; a later call returns this -1 at once.
      agent.exit_status = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Blocks until every write end of the error pipe is closed, so call it once the agent has ended or
// is about to.
std::string read_errors(AgentProcess& agent) {
  std::string text;
  char chunk[4096];
  while (true) {
    ssize_t n = read(agent.errors.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace pemrow::sync
