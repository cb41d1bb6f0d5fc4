// The web engine's memory-poll request and the programs the program starts: the request stays in
// the program's own environment and reaches a child only when the user set the variable.

#include "platform/shell/memory_monitor.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

#include "platform/child_process.h"
#include "tests/test_env/test_env.h"

namespace pemrow::shell {
namespace {

constexpr const char* variable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

// The variable as a child started by the process layer sees it.
std::string seen_by_a_child(const testing::TestEnv& env) {
  auto child = platform::spawn_child(
      {.program = "sh", .args = {"-c", std::string("echo \"${") + variable + "-unset}\""}, .log_to = env.dir() / "out"});
  if (!child || !child->wait()) return "(not started)";
  std::stringstream text;
  text << std::ifstream(env.dir() / "out").rdbuf();
  return text.str();
}

TEST(MemoryPollRequest, StaysWithTheProgramAndReachesChildrenOnlyWhenTheUserSetIt) {
  struct Case {
    std::optional<std::string> users;
    std::string programs;  // the program's own value
    std::string childs;
  } cases[] = {
      // The user's case first: the program's request, once made, lasts for the process.
      {"0", "0", "0\n"},
      {std::nullopt, "1", "unset\n"},
  };
  for (const Case& c : cases) {
    testing::TestEnv env;
    env.set(variable, c.users);
    ask_web_engine_for_no_memory_poll();
    const char* programs = std::getenv(variable);
    EXPECT_EQ(programs ? programs : "unset", c.programs) << c.users.value_or("unset by the user");
    EXPECT_EQ(seen_by_a_child(env), c.childs) << c.users.value_or("unset by the user");
  }
}

}  // namespace
}  // namespace pemrow::shell
