#include "pemrow-sync/agent_child/agent_process.h"

#include <gtest/gtest.h>

namespace pemrow::sync {
namespace {

using namespace std::chrono_literals;

// Only ends a hung read; no case waits on it when the harness is right.
constexpr std::chrono::milliseconds HUNG = 4min;

// A stand-in for the agent whose output opens with a length one byte over the limit.
TEST(AgentProcess, ALengthOverTheLimitIsRefusedAndNothingAfterItIsCut) {
  const std::string over = "printf '\\001\\000\\021\\000'; ";
  struct Case {
    std::string name;
    std::string script;
  };
  std::vector<Case> cases = {
      // Then as many bytes as the length claims and a whole Overflow frame: none of it is a frame.
      {"body bytes follow", over + "head -c 1114113 /dev/zero; printf '\\001\\000\\000\\000\\017'"},
      // Then nothing, with the output left open: the refusal must not wait for a body.
      {"nothing follows", over + "exec cat"},
  };
  for (const Case& c : cases) {
    auto agent = spawn_agent("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(agent) << agent.error().text;
    EXPECT_EQ(next_frame(*agent, HUNG),
              Frame(Notice{"uncuttable output from the agent: frame of 1114113 bytes is over the limit"}))
        << c.name;
    EXPECT_EQ(next_frame(*agent, HUNG), std::nullopt) << c.name;
    EXPECT_EQ(next_body(*agent, HUNG), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace pemrow::sync
