// The program's command line, exit statuses and the end of a session.

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "pemrow-sync/tests/session_fixture.h"
#include "tests/test_env/eventually.h"

namespace pemrow::sync {
namespace {

using pemrow::testing::eventually;

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun run(const std::vector<std::string>& args, const std::string& program = PEMROW_SYNC_BINARY) {
  auto agent = spawn_agent(program, args);
  EXPECT_TRUE(agent);
  close_input(*agent);
  CommandRun result{wait_exit(*agent, HUNG).value_or(-1), "", read_errors(*agent)};
  char chunk[4096];
  for (ssize_t n; (n = ::read(agent->output.get(), chunk, sizeof chunk)) > 0;) result.out.append(chunk, n);
  return result;
}

TEST(AgentCommandLine, UsageVersionAndExitStatuses) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"serve"}, {"serve", "a", "b"}, {"Serve", "x"}, {"version", "x"}, {"idle", "x"}}) {
    CommandRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: pemrow-sync idle | serve <dir> | version | rss\n");
  }
  auto version = spawn_agent(PEMROW_SYNC_BINARY, {"version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(wait_exit(*version, HUNG), 0);
  char text[8] = {};
  EXPECT_EQ(::read(version->output.get(), text, sizeof text), 2);
  EXPECT_STREQ(text, "1\n");
}

class Session : public SyncSession {
 protected:
  void spawn() {
    auto spawned = spawn_agent(PEMROW_SYNC_BINARY, {"serve", root});
    ASSERT_TRUE(spawned);
    agent = std::move(*spawned);
  }
  std::pair<int, std::string> finish() {
    close_input(agent);
    int status = wait_exit(agent, HUNG).value_or(-1);
    return {status, read_errors(agent)};
  }
};

TEST_F(Session, EndOfInputEndsTheSessionWithZero) {
  spawn();
  EXPECT_EQ(finish(), std::make_pair(0, std::string()));
}

TEST_F(Session, ProtocolFaultsEndTheSessionWithOne) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  auto frame = [](const Frame& f) {
    std::vector<std::uint8_t> b;
    encode_frame(b, f);
    return b;
  };
  std::vector<Case> cases = {
      // Refused as soon as the length arrives, with no body byte at all.
      {{0x01, 0x00, 0x11, 0x00}, "pemrow-sync: frame of 1114113 bytes is over the limit\n"},
      {{0x00, 0x00, 0x00, 0x00}, "pemrow-sync: truncated frame\n"},
      {{0x01, 0x00, 0x00, 0x00, 18}, "pemrow-sync: unknown frame kind 18\n"},
      {frame(Hello{2, 0, 0, ""}), "pemrow-sync: supervisor speaks version 2, this sidecar 1\n"},
      {frame(Data{"x"}), "pemrow-sync: file bytes without a Put\n"},
      {frame(Done{1, 0, 0, ""}), "pemrow-sync: unexpected frame from the supervisor\n"},
      {frame(Overflow{}), "pemrow-sync: unexpected frame from the supervisor\n"},
  };
  for (const auto& c : cases) {
    spawn();
    ASSERT_TRUE(send_raw(agent, c.bytes));
    if (c.error.find("over the limit") != std::string::npos) {
      // The session ends without waiting for the body or the end of input.
      EXPECT_EQ(wait_exit(agent, HUNG), 1);
      EXPECT_EQ(read_errors(agent), c.error);
      continue;
    }
    EXPECT_EQ(finish(), std::make_pair(1, c.error));
  }
}

TEST_F(Session, FramesSplitOrJoinedInReadsAreAllApplied) {
  spawn();
  std::vector<std::uint8_t> both, one;
  encode_frame(one, Mkdir{1, "a", 0755});
  both = one;
  encode_frame(one, Mkdir{2, "b", 0755});
  both.insert(both.end(), one.begin(), one.end());
  ASSERT_TRUE(send_raw(agent, both));
  EXPECT_EQ(next_frame(agent, HUNG), Frame(Done{1, 0, 0, ""}));
  EXPECT_EQ(next_frame(agent, HUNG), Frame(Done{2, 0, 0, ""}));
  // One byte at a time, each read by the agent before the next is sent.
  encode_frame(one, Mkdir{3, "c", 0755});
  for (std::uint8_t byte : one) {
    ASSERT_TRUE(send_raw(agent, std::span(&byte, 1)));
    ASSERT_TRUE(eventually([&] {
      int unread = -1;
      return ioctl(agent.input.get(), FIONREAD, &unread) == 0 && unread == 0;
    }));
  }
  EXPECT_EQ(next_frame(agent, HUNG), Frame(Done{3, 0, 0, ""}));
  EXPECT_TRUE(exists(at("c")));
}

TEST_F(Session, AnUnfinishedPutAtTheEndOfInputLeavesNoTemporaryFile) {
  write(at("f"), "old");
  spawn();
  std::vector<Frame> listed;
  ASSERT_EQ(request(Scan{1}, &listed).error, "");
  ASSERT_EQ(listed.size(), 1u);
  const Entry& agreed = std::get<Entry>(listed.front());
  std::vector<std::uint8_t> bytes;
  encode_frame(bytes, Put{2, "f", PutMode::replace, 0644, 0, 100, Base{agreed.size, agreed.mtime_ns}});
  ASSERT_TRUE(send_raw(agent, bytes));
  encode_frame(bytes, Data{"partial"});
  ASSERT_TRUE(send_raw(agent, bytes));
  // The bytes went to a temporary file beside the target.
  ASSERT_TRUE(eventually([&] { return exists(at(".f.pemrow-sync~")); }));
  auto [status, err] = finish();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  // No Done answers the Put. The agent has ended, so this reads to the end of its output.
  while (auto frame = next_frame(agent, HUNG)) EXPECT_FALSE(std::holds_alternative<Done>(*frame));
  EXPECT_EQ(read(at("f")), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
}

TEST_F(Session, AClosedOutputEndsTheSessionWithOne) {
  spawn();
  agent.output.reset();
  ASSERT_TRUE(send(agent, Mkdir{1, "a", 0755}));
  EXPECT_EQ(wait_exit(agent, HUNG), 1);
  EXPECT_EQ(read_errors(agent), "pemrow-sync: Broken pipe (os error 32)\n");
}

// Reports only serving agents of this program, not every process with an argument "serve". The
// case runs a copy of the program of its own, so the count here is exact: other tests' agents (the
// mirror's, the stand-in's) run the build's file beside it.
TEST_F(Session, RssReportsOnlyThisProgramsServingAgents) {
  std::string program = base + "/pemrow-sync";
  std::filesystem::copy_file(PEMROW_SYNC_BINARY, program);
  CommandRun none = run({"rss"}, program);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  auto impostor = spawn_agent("/bin/sh", {"-c", "read line", "serve"});
  ASSERT_TRUE(impostor);
  auto spawned = spawn_agent(program, {"serve", root});
  ASSERT_TRUE(spawned);
  agent = std::move(*spawned);
  ASSERT_TRUE(send(agent, Hello{1, 0, 0, ""}));
  ASSERT_TRUE(next_frame(agent, HUNG));
  CommandRun r = run({"rss"}, program);
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line.substr(0, 6));
  EXPECT_EQ(got, (std::vector<std::string>{"VmHWM:", "VmRSS:"}));
}

// True once the process waits for its signals (rt_sigtimedwait is system call 128 on x86-64), so a
// signal sent now is taken by the wait rather than by the default action.
bool blocks_its_signals(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  syscall >> number;
  return number == "128";
}

// Whether a SIGCHLD sent to the process waits to be taken.
bool child_signal_pending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGCHLD - 1)) & 1;
  return false;
}

TEST(AgentIdle, KeepsRunningThroughChildSignalsAndEndsOnTermOrInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    auto idle = spawn_agent(PEMROW_SYNC_BINARY, {"idle"});
    ASSERT_TRUE(idle);
    ASSERT_TRUE(eventually([&] { return blocks_its_signals(idle->pid); }));
    ASSERT_EQ(kill(idle->pid, SIGCHLD), 0);
    // Blocked, the signal stays pending until the wait takes it; a process that then waits again
    // got through it. The pending mask is read first: once the signal is taken, the wait that took
    // it does not sleep again, so a wait seen after that is the next one.
    pid_t ended = 0;
    ASSERT_TRUE(eventually([&] {
      ended = waitpid(idle->pid, nullptr, WNOHANG);
      return ended != 0 || (!child_signal_pending(idle->pid) && blocks_its_signals(idle->pid));
    }));
    if (ended != 0) idle->exit_status = -1;  // reaped: its number may belong to another process now
    ASSERT_EQ(ended, 0) << "SIGCHLD ended the idle agent";
    ASSERT_EQ(kill(idle->pid, sig), 0);
    EXPECT_EQ(wait_exit(*idle, HUNG), 0);
  }
}

}  // namespace
}  // namespace pemrow::sync
