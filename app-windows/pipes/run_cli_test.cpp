/*
 * Runs small shell scripts in place of the real program and checks what `run_cli_program` makes of
 * their output, exit status and arguments. FakeCli writes such a script into the test's folder;
 * the script first records its arguments to a file, which the tests read back after the run. The
 * last tests cover a program that cannot be started, a run abandoned halfway, and the choice made
 * by `cli_path`.
 */
#include "app-windows/pipes/run_cli.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/runtime/runtime.h"
#include "platform/program_path.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

using runtime::block_on;
using Args = std::vector<std::string>;

// A file that is missing or empty reads as the empty string.
std::string read_file(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// A stand-in for the supervisor's program running `script`; it records its arguments, one a line.
struct FakeCli {
  // Must stay the first member: the initialisers of `program` and `root` call env.dir(), and
  // members are initialised in order of declaration.
  testing::TestEnv env;
  std::filesystem::path program = env.dir() / "pemrow";
  std::filesystem::path root = env.dir() / "data root";

  explicit FakeCli(const std::string& script) {
    // The arguments are written before `script` runs, so they are on record even when it fails or
    // kills itself. The redirection truncates the file, so it holds the latest run alone.
    testing::write_executable(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                           (env.dir() / "args").string() + "\"\n" + script);
  }
  Result<std::string> run(Args args) { return block_on(run_cli_program(program, root, std::move(args))); }
  std::string args() { return read_file(env.dir() / "args"); }
};

TEST(RunCli, SuccessReturnsTheStandardOutputUnchanged) {
  FakeCli cli("printf '{\"phase\":\"running\"}\\n'; echo ignored >&2");
  EXPECT_EQ(*cli.run({"status", "--json"}), "{\"phase\":\"running\"}\n");
  EXPECT_EQ(cli.args(), "--root\n" + cli.root.string() + "\nstatus\n--json\n");
}

// An empty explanation still leaves the command and colon, as in "pemrow stop: ". A message that
// is a number, or an error that is a plain string, is no error record, so the standard error is
// used, even when it is empty. Death by a signal counts as failure like a nonzero exit code.
TEST(RunCli, FailuresNameTheCommandAndCarryTheProgramsMessage) {
  struct Case {
    std::string script;
    Args args;
    std::string error;
  } cases[] = {
      {R"(echo '{"error":{"code":"bad","message":"unknown key"}}'; exit 2)", {"config", "get", "--json"},
       "pemrow config get --json: unknown key"},
      {"printf '  the engine is gone\\n' >&2; exit 1", {"start"}, "pemrow start: the engine is gone"},
      {"exit 1", {"stop"}, "pemrow stop: "},
      // Not one JSON document: the standard error speaks instead.
      {R"(echo '{"error":{"message":"hidden"}} and more'; echo ' said on stderr ' >&2; exit 1)", {"x"},
       "pemrow x: said on stderr"},
      {R"(echo '{"error":{"message":7}}'; echo fallback >&2; exit 3)", {"x"}, "pemrow x: fallback"},
      {R"(echo '{"error":"flat"}'; exit 3)", {"x"}, "pemrow x: "},
      {"echo killed >&2; kill -9 $$", {"mcp", "clients"}, "pemrow mcp clients: killed"},
  };
  for (const auto& c : cases) {
    FakeCli cli(c.script);
    auto out = cli.run(c.args);
    ASSERT_FALSE(out) << c.script;
    EXPECT_EQ(out.error().text, c.error);
    EXPECT_EQ(out.error().cause, nullptr);
  }
}

TEST(RunCli, ArgumentsStayWholeAndTheRootAlwaysComesSecond) {
  FakeCli cli("");
  ASSERT_TRUE(cli.run({"config", "set", "name with space", "$(touch pwned)", "a;b", ""}));
  // No shell comes between the caller and the program: the space, `$(...)` and `;` arrive
  // literally, and the empty last argument shows as an empty line, hence the double newline at the
  // end.
  EXPECT_EQ(cli.args(), "--root\n" + cli.root.string() + "\nconfig\nset\nname with space\n$(touch pwned)\na;b\n\n");
  EXPECT_FALSE(std::filesystem::exists(cli.env.dir() / "pwned"));
  ASSERT_TRUE(cli.run({}));
  EXPECT_EQ(cli.args(), "--root\n" + cli.root.string() + "\n");
}

TEST(RunCli, AMissingProgramIsARunErrorWithTheSystemCause) {
  testing::TestEnv env;
  std::filesystem::path missing = env.dir() / "nowhere" / "pemrow";
  auto out = block_on(run_cli_program(missing, env.dir(), {"status"}));
  ASSERT_FALSE(out);
  EXPECT_EQ(short_text(out.error()), "run " + missing.string());
  ASSERT_NE(out.error().cause, nullptr);
  // The system's code survives in the cause, so a caller can tell a missing program from other
  // start failures.
  EXPECT_EQ(out.error().cause->code, ENOENT);
}

TEST(RunCli, ARunTheCallerGivesUpOnKillsTheChild) {
  using namespace boost::asio::experimental::awaitable_operators;
  // `$2` is the data root, as `$1` is "--root". `exec` replaces the shell with sleep under the
  // same process id, so the recorded id is that of the long-running process itself.
  FakeCli cli("echo $$ > \"$2/pid\"; exec sleep 60");
  // The script writes its id into this folder and nothing else creates it; without it the wait
  // below would not end until the sleep did.
  std::filesystem::create_directories(cli.root);
  auto started = [](std::filesystem::path pid) -> Task<void> {
    // The shell creates the file before it writes to it, so existence is not enough: the size must
    // be nonzero before the id can be read.
    while (!std::filesystem::exists(pid) || std::filesystem::file_size(pid) == 0)
      co_await runtime::sleep_for(std::chrono::milliseconds(10));
  };
  Args start{"start"};
  auto race = [&]() -> Task<size_t> {
    // `||` cancels the loser and waits for it to finish. Index 1 means the pid file appeared first
    // and the run was the one cancelled.
    auto winner = co_await (run_cli_program(cli.program, cli.root, start) || started(cli.root / "pid"));
    co_return winner.index();
  };
  EXPECT_EQ(block_on(race()), 1u);
  pid_t pid = std::stoi(read_file(cli.root / "pid"));
  // Signal 0 delivers nothing and only asks whether the process exists. An unreaped child would
  // still count as existing, so this also needs the run to have collected it.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(CliPath, IsTheProgramBesideUsOrTheBareName) {
  auto self = platform::running_program_path();
  ASSERT_TRUE(self);
  std::filesystem::path beside = self->parent_path() / "pemrow";
  EXPECT_EQ(cli_path(), std::filesystem::exists(beside) ? beside : std::filesystem::path("pemrow"));
}

}  // namespace
}  // namespace pemrow::pipes
