// What the list area shows for each phase of the machine, and the readiness problems it names.

#include "app-windows/present/list_area.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/present/presenter_fixtures.h"
#include "app-windows/present/readiness.h"

namespace pemrow {
namespace {

using ListArea = WithWsl;

// The fixture puts both WSL programs on PATH, so a missing WSL does not hide the phase views. The
// arguments of vm are the phase, live, api_ready and the reason.
TEST_F(ListArea, PhaseViews) {
  EXPECT_FALSE(present_list_area(vm(Phase::running, true, true), false));
  // The running phase without a ready API is still shown as starting.
  EXPECT_EQ(present_list_area(vm(Phase::running), true)->kind, "starting");
  // For one and the same live machine the flag decides: false gives connecting, true gives the
  // view of the phase.
  EXPECT_EQ(present_list_area(vm(Phase::starting, true, false), false)->kind, "connecting");
  EXPECT_EQ(present_list_area(vm(Phase::starting, true, false), true)->kind, "starting");
  EXPECT_EQ(present_list_area(vm(Phase::stopping), true)->title, "Stopping…");
  auto forced = present_list_area(vm(Phase::stopped, false, false, Reason{"shutdown_forced", "x"}), true);
  EXPECT_EQ(forced->title, "Containers are stopped");
  EXPECT_EQ(forced->body, "The last stop did not finish in time and was forced.");
  EXPECT_EQ(forced->actions, std::vector<std::string>{"vm.start"});
  // A stop reason with another code leaves the body empty, although it carries a message.
  EXPECT_EQ(present_list_area(vm(Phase::stopped, false, false, Reason{"other", "x"}), true)->body, "");
  auto failed = present_list_area(vm(Phase::failed), true);
  EXPECT_EQ(failed->kind, "failed");
  // No reason is set, so there is no message and the body is empty.
  EXPECT_EQ(failed->body, "");
  EXPECT_EQ(present_list_area(vm(Phase::unknown), true)->kind, "stopped");
}

// readiness_problem takes the presence as an argument, so most cases here do not depend on PATH.
// The last one goes through the probed value.
TEST_F(ListArea, ReadinessProblems) {
  // old has the first flag alone, which is reported as outdated rather than missing.
  WslPresence both{true, true}, none{false, false}, old{true, false};
  // A ready API, or a live supervisor on the next line, outweighs the missing programs.
  EXPECT_FALSE(readiness_problem(vm(Phase::running, false, true), none));
  EXPECT_FALSE(readiness_problem(vm(Phase::starting, true), none));
  EXPECT_EQ(readiness_problem(vm(Phase::starting), none), ReadinessProblem::wsl_missing);
  // Presence is weighed before the reason code: with both programs present, session_exists gives
  // session_failed in the table below.
  EXPECT_EQ(readiness_problem(vm(Phase::failed, false, false, Reason{"session_exists", ""}), old), ReadinessProblem::wsl_outdated);
  // Codes are compared exactly. A capital letter or a trailing blank ends in the general failed
  // problem, just like a code without a problem of its own.
  struct Case {
    const char* code;
    ReadinessProblem problem;
  } codes[] = {{"session_exists", ReadinessProblem::session_failed},
               {"session_create_failed", ReadinessProblem::session_failed},
               {"wslc_sdk_missing", ReadinessProblem::pemrow_damaged},
               {"wslc_sdk_outdated", ReadinessProblem::pemrow_damaged},
               {"wslc_components_missing", ReadinessProblem::components_missing},
               {"Session_exists", ReadinessProblem::failed},
               {"session_exists ", ReadinessProblem::failed},
               {"not_initialized", ReadinessProblem::failed}};
  for (const Case& c : codes) {
    EXPECT_EQ(readiness_problem(vm(Phase::failed, false, false, Reason{c.code, "m"}), both), c.problem) << c.code;
  }
  auto failed = readiness_view(ReadinessProblem::failed, vm(Phase::failed, false, false, Reason{"x", "the reason"}));
  EXPECT_EQ(failed.body, "the reason");
  EXPECT_EQ(failed.actions, (std::vector<std::string>{"vm.start", "troubleshoot"}));

  auto banner = engine_banners(vm(Phase::failed, false, false, Reason{"not_initialized", ""}), both);
  ASSERT_EQ(banner.size(), 1u);
  EXPECT_EQ(banner[0].severity, Severity::error);
  EXPECT_EQ(banner[0].action->action, "troubleshoot");
  // An engine failure is separate from the phase: the machine runs with a ready API and there is
  // still a banner.
  VmState engine_down = vm(Phase::running, true, true);
  engine_down.engine_failed = Reason{"x", "y"};
  EXPECT_EQ(engine_banners(engine_down, both).size(), 1u);
  EXPECT_TRUE(engine_banners(vm(Phase::running, true, true), both).empty());

  // The readiness problem wins over every phase view; the presence comes from PATH.
  setenv("PATH", "/nonexistent", 1);
  // Setting PATH is not enough, because present_list_area works from the probed presence, which
  // still holds what SetUp found.
  probe_wsl_presence();
  EXPECT_EQ(present_list_area(vm(Phase::stopped), true)->kind, "wsl_missing");
}

}  // namespace
}  // namespace pemrow
