/*
 * Checks how a terminal session ends and what the page is told of it, with no engine running. The
 * first tests are tables that follow an ending on its way: exec_state_from_inspect turns the
 * engine's answer into an outcome, session_end_after decides whether that outcome ends the session
 * or lets the next shell be tried, and terminal_tab_status turns the phase into the line shown.
 * The last test drives Terminals itself against a pipe without an engine, so that opening, ending,
 * discarding and showing go through the real session task.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/terminal/terminal_end.h"
#include "app-windows/terminal/terminals.h"
#include "core/runtime/runtime.h"
#include "tests/test_env/eventually.h"

namespace pemrow::terminal {
namespace {

using nlohmann::json;

TEST(TerminalEnd, TheExecInspectionDecidesTheOutcome) {
  // Wraps parsed text as a successful inspection. A code of 1.5, "0" in quotes or
  // 18446744073709551615 (2^64 - 1, beyond a signed 64-bit integer) is no usable exit code and
  // gives Disconnected{false}, while -1 gives Lost. A Running that is text instead of a boolean
  // does not count as running, so the code decides.
  auto value = [](const char* text) { return Result<json>(json::parse(text)); };
  // Two wordings for an exec the engine no longer has, one with a 404 status and one with text
  // alone. Both must give EngineRestarted, the second even for a closed session.
  const Result<json> no_such = fail(http_error(404, "no such exec session: abc"));
  const Result<json> spelled = fail(make_error("No such exec instance"));
  const Result<json> absent = fail(make_error("Container Services are not running"));
  struct Case {
    Result<json> inspected;
    // typed says that a line end was sent to the shell, which Terminals::input records as
    // typed_line.
    bool closed, typed;
    TerminalEnd expected;
  } cases[] = {
      {no_such, false, false, EngineRestarted{}},
      {spelled, true, false, EngineRestarted{}},
      {absent, true, false, Disconnected{true}},
      {value(R"({"Running":true,"ExitCode":0})"), true, false, Closed{}},
      {value(R"({"Running":true,"ExitCode":0})"), false, false, Disconnected{false}},
      {value(R"({"Running":false,"ExitCode":0})"), false, false, Exited{0}},
      {value(R"({"ExitCode":3})"), false, true, Exited{3}},
      {value(R"({"ExitCode":127,"ProcessConfig":{"entrypoint":"/bin/bash"}})"), false, false, CouldNotStart{"/bin/bash", 127}},
      {value(R"({"ExitCode":126})"), false, false, CouldNotStart{"", 126}},
      {value(R"({"ExitCode":127})"), false, true, Exited{127}},
      {value(R"({"ExitCode":-1})"), false, false, Lost{}},
      {value(R"({"ExitCode":1.5})"), false, false, Disconnected{false}},
      {value(R"({"ExitCode":"0"})"), false, false, Disconnected{false}},
      {value(R"({"ExitCode":18446744073709551615})"), false, false, Disconnected{false}},
      {value(R"({"Running":"true","ExitCode":2})"), false, false, Exited{2}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    TerminalEnd got = exec_state_from_inspect(c.inspected, c.closed, c.typed);
    // The alternatives must match before the fields are compared: std::get throws when the
    // expected value holds another alternative, so a mismatch stops the test here with its row.
    ASSERT_EQ(got.index(), c.expected.index()) << i;
    if (auto* e = std::get_if<Exited>(&got)) EXPECT_EQ(e->code, std::get<Exited>(c.expected).code) << i;
    if (auto* e = std::get_if<CouldNotStart>(&got)) {
      EXPECT_EQ(e->entrypoint, std::get<CouldNotStart>(c.expected).entrypoint) << i;
      EXPECT_EQ(e->code, std::get<CouldNotStart>(c.expected).code) << i;
    }
    if (auto* e = std::get_if<Disconnected>(&got)) EXPECT_EQ(e->engine_stopped, std::get<Disconnected>(c.expected).engine_stopped) << i;
  }
}

// Only the first shell's "not found" moves on to the next shell; a close during that failure ends
// the session as closed, whichever of the two the engine's inspection saw first.
TEST(TerminalEnd, AFirstShellNotFoundMovesOnUnlessTheSessionWasClosed) {
  // The first row alone moves on: first shell, code 127, not closed. Each of the next three rows
  // changes one of these and gets an end: the close turns it into Closed, while the second shell
  // and code 126 stay CouldNotStart.
  struct Case {
    TerminalEnd outcome;
    bool first_shell, closed;
    std::optional<std::size_t> expected;  // the end's alternative; empty: try the next shell
  } cases[] = {
      {CouldNotStart{"/bin/bash", 127}, true, false, std::nullopt},
      {CouldNotStart{"/bin/bash", 127}, true, true, TerminalEnd(Closed{}).index()},
      {CouldNotStart{"/bin/sh", 127}, false, false, TerminalEnd(CouldNotStart{}).index()},
      {CouldNotStart{"/bin/bash", 126}, true, false, TerminalEnd(CouldNotStart{}).index()},
      {Exited{127}, true, false, TerminalEnd(Exited{}).index()},
      {Exited{0}, true, true, TerminalEnd(Exited{}).index()},
      {Closed{}, true, true, TerminalEnd(Closed{}).index()},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto end = session_end_after(c.outcome, c.first_shell, c.closed);
    // Both must be present or both empty, else the comparison below would read an empty optional.
    ASSERT_EQ(end.has_value(), c.expected.has_value()) << i;
    if (end) {
      EXPECT_EQ(end->index(), *c.expected) << i;
    }
  }
}

TEST(TerminalStatus, LinesByPhase) {
  i18n::resolve_locale("en-US");
  // The label is what follows the last slash of the shell's path, so "/bin/bash" gives "bash";
  // when nothing follows, as in "/bin/", or no shell is known, it is "Shell". A non-zero exit is
  // unhealthy but no error: error marks the ends where the shell neither exited nor was closed.
  struct Case {
    TerminalPhase phase;
    std::optional<std::string> shell;
    std::string text;
    const char* label;
    StateRole role;
    bool error;
  } cases[] = {
      {Live{false}, std::nullopt, "Connecting…", "Shell", StateRole::partial, false},
      {Live{true}, "/bin/bash", "Connected", "bash", StateRole::running, false},
      {Ended{Exited{0}}, "/bin/sh", "Exited (0)", "sh", StateRole::stopped, false},
      {Ended{Exited{2}}, "/bin/", "Exited (2)", "Shell", StateRole::unhealthy, false},
      {Ended{Closed{}}, "sh", "Closed", "sh", StateRole::stopped, false},
      {Ended{CouldNotStart{"/bin/sh", 126}}, std::nullopt, "/bin/sh could not start (126)", "Shell", StateRole::unhealthy, true},
      {Ended{Disconnected{true}}, std::nullopt, "The engine stopped", "Shell", StateRole::unhealthy, true},
      {Ended{Failed{"container is not running"}}, std::nullopt, "container is not running", "Shell", StateRole::unhealthy, true},
      {Ended{NoShellToRun{}}, std::nullopt, "The container has no shell to run.", "Shell", StateRole::unhealthy, true},
  };
  for (const auto& c : cases) {
    auto vm = terminal_tab_status(c.phase, c.shell);
    EXPECT_EQ(vm.status, c.text);
    EXPECT_EQ(vm.shell, c.label) << c.text;
    EXPECT_EQ(vm.role, c.role) << c.text;
    EXPECT_EQ(vm.error, c.error) << c.text;
    // active follows from the phase alone and so has no column: both Live rows expect true, the
    // connecting one included.
    EXPECT_EQ(vm.active, std::holds_alternative<Live>(c.phase)) << c.text;
  }
}

// Without an engine every attempt fails at once: sessions end, input is dropped afterwards, and
// ended sessions of other containers go on the next show.
TEST(Terminals, SessionsWithoutAnEngine) {
  std::mutex lock;
  std::vector<std::string> statuses;
  auto terminals = std::make_shared<Terminals>(HubLinks{
      .pipe = "\\\\.\\pipe\\pemrow-none-docker",
      .name = [](const std::string&) { return std::nullopt; },
      .known_and_selected = [](const std::string& id) { return id == "a"; }});
  // Each call makes fresh sinks, but they all append to the one list, so statuses.back() is the
  // latest status of either session.
  auto sinks = [&] {
    return TerminalSinks{.output = [](std::string_view) {},
                         .status = [&](const std::string& text) {
                           std::lock_guard guard(lock);
                           statuses.push_back(text);
                         }};
  };
  // 0 rows and 1 column are each raised to 2, which is why the size reads back as 2 by 2.
  EXPECT_TRUE(terminals->open("a", 0, 1, sinks()).opened);
  auto a = terminals->find("a");
  EXPECT_EQ(a->size.get(), (Size{2, 2}));
  // open returns while the session is still connecting; the attempt fails in the session's own
  // task, so the end has to be waited for.
  ASSERT_TRUE(testing::eventually([&] { return !a->is_live(); }));
  {
    // The phase is guarded by the terminal's own lock, not by the test's lock around statuses.
    std::lock_guard guard(a->lock);
    auto* ended = std::get_if<Ended>(&a->state.phase);
    ASSERT_TRUE(ended);
    EXPECT_EQ(std::get<Failed>(ended->end).text, "Container Services are not running");
  }
  terminals->input("a", "late");  // ended: dropped
  EXPECT_EQ(a->state.pending, "");

  EXPECT_TRUE(terminals->open("b", 24, 80, sinks()).opened);  // not selected: discarded at its end
  EXPECT_TRUE(testing::eventually([&] { return !terminals->find("b"); }));
  {
    std::lock_guard guard(lock);
    EXPECT_NE(statuses.back().find(R"("gone":true)"), std::string::npos) << statuses.back();
  }
  // "a" has ended but counts as selected, so it stayed in the map until another container is
  // shown. "b" took itself out when it ended and is therefore neither present nor among the
  // discarded.
  auto reply = terminals->show("b");
  EXPECT_FALSE(reply.exists);
  EXPECT_EQ(reply.discarded, std::vector<std::string>{"a"});
  terminals->resize("zz", 10, 10);  // no session: nothing
}

}  // namespace
}  // namespace pemrow::terminal
