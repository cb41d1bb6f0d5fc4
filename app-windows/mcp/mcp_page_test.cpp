// The page against the stand-in's `pemrow`, which reads the bridge's files under the data root's
// `mcp` folder. The program is reached through a small script that logs each run, so that a test
// can count refreshes; where a test needs a failure the stand-in cannot show, the script gives it.
#include "app-windows/mcp/mcp_page.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/mcp/mcp_actions.h"
#include "app-windows/mcp/mcp_visibility.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "platform/program_path.h"
#include "tests/test_env/test_env.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::mcp {
namespace {

using namespace std::chrono_literals;

// A file that does not exist reads as an empty string, so the run log can be counted before the
// program has run at all.
std::string read_file(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The parent folders are made first, so a test can place a file under `mcp` before the page has
// created it. The temporary stream closes at the end of the statement, so the text is on file when
// this returns.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The events the page emitted, in order.
struct Events {
  // Guards `seen`: refreshes started by `set_visible` or by the loop run on the executor and may
  // emit while the test reads.
  std::mutex lock;
  std::vector<std::pair<std::string, nlohmann::json>> seen;

  // The closure keeps a pointer to this object, so it must outlive the page. Payloads are parsed
  // on arrival, so text that is not JSON throws right there in the emit.
  Emit emit() {
    return [this](const std::string& name, const std::string& payload) {
      std::lock_guard hold(lock);
      seen.emplace_back(name, nlohmann::json::parse(payload));
    };
  }
  std::vector<nlohmann::json> named(const std::string& name) {
    std::lock_guard hold(lock);
    std::vector<nlohmann::json> out;
    for (const auto& [n, payload] : seen) {
      if (n == name) out.push_back(payload);
    }
    return out;
  }
  // Without such an event this gives a null value. Indexing a null value by name or position
  // yields null again instead of throwing, so a polling test can write
  // `last("mcp")["agents"][0]["id"]` before anything has been sent.
  nlohmann::json last(const std::string& name) {
    auto all = named(name);
    return all.empty() ? nlohmann::json() : all.back();
  }
};

// The refresh loop's sleep, held until the test lets each pass go on.
struct Gate {
  std::mutex lock;
  // Counts passes that have reached the sleep, not passes that have refreshed.
  int entered = 0;
  std::vector<std::chrono::steady_clock::duration> asked;
  // A signal rather than a plain flag: a `notify` that comes between the count going up and the
  // wait is kept, so a test may release a pass as soon as it sees it counted.
  RefreshSignal release{runtime::executor()};

  // The returned closure is itself a coroutine and reads `this` through the closure object. That
  // object stays alive because `refresh_loop` holds the `Sleep` in its own frame.
  Sleep sleep() {
    return [this](std::chrono::steady_clock::duration d) -> Task<void> {
      {
        // The lock ends with this block, before the coroutine suspends. Held across the wait, it
        // would block `passes()`, and the test could never get as far as the release.
        std::lock_guard hold(lock);
        entered += 1;
        asked.push_back(d);
      }
      co_await release.wait();
    };
  }
  int passes() {
    std::lock_guard hold(lock);
    return entered;
  }
};

// Neither agent sets a `level`. The second one calls itself "unknown" and gives no version or
// calls, so it has to appear under its id, a2.
const char* clients_json = R"({"clients": [
  {"id": "a1", "name": "Claude", "version": "1.2", "calls": 3, "default_level": "manage"},
  {"id": "a2", "name": "unknown", "default_level": "read", "extra": {"anything": [1, 2]}}]})";

// Members are built in this order: `env` comes first because the paths derive from it, and
// `events` precedes `page`, whose emit closure points into it.
struct Fixture {
  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "data root";
  std::filesystem::path log = env.dir() / "runs";
  std::filesystem::path program = env.dir() / "pemrow-logged";
  Events events;
  std::shared_ptr<McpPage> page;

  // `script` runs before the stand-in; it may answer in its place.
  explicit Fixture(const std::string& script = "", std::optional<std::filesystem::path> other_program = std::nullopt) {
    i18n::resolve_locale("en-US");
    write_file(root / "mcp" / "clients.json", clients_json);
    auto standin = platform::running_program_path()->parent_path() / "pemrow";
    testing::write_executable(program, "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n" + script + "\nexec '" +
                                           standin.string() + "' \"$@\"\n");
    page = std::make_shared<McpPage>(events.emit(), root, other_program.value_or(program), runtime::executor());
  }
  // Sets the stop event so that the watcher thread ends. The thread may finish after the fixture
  // is gone, since it owns its share of the stop event and the signal.
  ~Fixture() { set_visible(page, false); }

  // Runs of one kind so far ("mcp clients", "mcp permission").
  int runs(const std::string& kind) {
    // Counts log lines that contain `kind`. A line appears when a run starts, so reaching a count
    // does not mean that the refresh behind it has ended.
    std::istringstream lines(read_file(log));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(kind) != std::string::npos;
    return n;
  }
  void refresh() { runtime::block_on(mcp::refresh(page)); }
  // Builds the view from the page's present state, whether or not that state was emitted.
  nlohmann::json view() { return json::to_value(mcp::view(*page)); }
};

TEST(McpRefresh, ReadsClientsAndActivityAndPublishesOnlyChanges) {
  Fixture f;
  write_file(f.root / "mcp" / "activity.jsonl",
             R"({"time":"2026-01-15T14:05:09Z","client":"a1","tool":"ps","ok":true,"ms":12})" "\n"
             R"({"time":"2026-01-15T14:06:00Z","client":"a2","tool":"logs","summary":"web","ok":false,"ms":1500,"error":"no such container"})" "\n");
  EXPECT_FALSE(f.view()["loaded"]);
  f.refresh();
  auto view = f.events.last("mcp");
  EXPECT_TRUE(view["loaded"]);
  EXPECT_TRUE(view["error"].is_null());
  EXPECT_EQ(view["prompt"], "Use the pemrow MCP server to list, start, stop and inspect my containers.");
  ASSERT_EQ(view["agents"].size(), 2u);
  EXPECT_EQ(view["agents"][0]["status"], "3 calls");
  EXPECT_EQ(view["agents"][0]["level"], "manage");  // the stand-in's default for an agent with no level set
  EXPECT_EQ(view["agents"][1]["name"], "a2");
  ASSERT_EQ(view["activity"].size(), 2u);
  EXPECT_EQ(view["activity"][0]["tool"], "logs");  // newest first
  EXPECT_EQ(view["activity"][0]["client"], "a2");
  EXPECT_EQ(view["activity"][0]["error"], "no such container");
  EXPECT_EQ(view["activity"][0]["duration"], "1.5 s");

  // The same reports again: nothing new is sent.
  f.refresh();
  // One event in total also means that the first refresh sent only its finished result and no view
  // in between.
  EXPECT_EQ(f.events.named("mcp").size(), 1u);
}

TEST(McpRefresh, AFailureKeepsWhatThePageHeldAndShowsTheFirstFailure) {
  // Runs answer as the file `mode` says: both, activity only, garbage or fine.
  Fixture f(R"(mode=$(cat "$(dirname "$0")/mode" 2>/dev/null)
case "$mode $*" in
  "both "*"mcp clients"*) echo '{"error":{"code":"error","message":"bridge down"}}'; exit 1;;
  "both "*"mcp activity"*|"activity "*"mcp activity"*) echo 'journal unreadable' >&2; exit 1;;
  "garbage "*"mcp activity"*) echo '{"activity": [["t","c",null,"tool","s"]]}'; exit 0;;
esac)");
  auto mode = [&](const char* m) { write_file(f.env.dir() / "mode", m); };
  f.refresh();
  ASSERT_EQ(f.view()["agents"].size(), 2u);

  // The list is emptied while the activity report fails. Had the page taken the half that
  // succeeded, it would now show no agents instead of two.
  write_file(f.root / "mcp" / "clients.json", R"({"clients": []})");
  mode("activity");
  f.refresh();
  EXPECT_EQ(f.view()["agents"].size(), 2u);  // the clients that did arrive are dropped too
  // This failure is plain text on the error stream. The clients failure below is a JSON error
  // object on standard output, of which only the `message` is shown.
  EXPECT_EQ(f.view()["error"], "journal unreadable");
  mode("both");
  f.refresh();
  // Both commands fail in this mode, and the message from `mcp clients` is the one kept.
  EXPECT_EQ(f.view()["error"], "bridge down");
  mode("garbage");
  f.refresh();
  // The program exits with 0 here, but the row stops after `summary`, before the required `ok`. A
  // reply that cannot be read counts as a failed refresh like any other.
  EXPECT_EQ(f.view()["error"], "invalid length 5, expected struct Activity with 8 elements at line 1 column 40");
  mode("fine");
  f.refresh();
  EXPECT_TRUE(f.view()["error"].is_null());
  // The emptied list written above arrives only now, with the first refresh in which both reports
  // succeed.
  EXPECT_EQ(f.view()["agents"].size(), 0u);
}

TEST(McpRefresh, AMissingProgramLeavesAnEmptyLoadedPageWithTheReason) {
  testing::TestEnv scratch;
  Fixture f("", scratch.dir() / "no-such-pemrow");
  // No refresh loop is started in this test, so the event awaited below can come only from the
  // refresh that showing the page starts.
  set_visible(f.page, true);
  ASSERT_TRUE(eventually([&] { return f.events.last("mcp")["loaded"] == true; }));
  auto view = f.events.last("mcp");
  EXPECT_EQ(view["error"], "run " + (scratch.dir() / "no-such-pemrow").string());
  EXPECT_EQ(view["agents"].size(), 0u);
  // The folder is made by `set_visible` before it opens the watch, so it exists even though the
  // program could not be run.
  EXPECT_TRUE(std::filesystem::is_directory(f.root / "mcp" / "seen"));
}

TEST(McpVisibility, FolderChangesRefreshTheShownPageOnceAfterTheDelayAndABurstOnceMore) {
  Fixture f;
  Gate gate;
  runtime::spawn(refresh_loop(f.page, gate.sleep()));

  // Two shows: one watcher, two immediate refreshes.
  set_visible(f.page, true);
  set_visible(f.page, true);
  ASSERT_TRUE(eventually([&] { return f.runs("mcp clients") == 2; }));
  EXPECT_EQ(running_watchers(), 1);
  // Showing the page refreshes it directly and not through the loop, so no pass has reached the
  // sleep.
  EXPECT_EQ(gate.passes(), 0);

  // One change: one pass, which waits the delay before it refreshes.
  write_file(f.root / "mcp" / "clients.json", R"({"clients": [{"id": "a3", "default_level": "full"}]})");
  ASSERT_TRUE(eventually([&] { return gate.passes() == 1; }));
  EXPECT_EQ(gate.asked[0], refresh_delay);
  // The pass is held in its sleep and the count is still that of the two shows, which proves that
  // the refresh comes after the delay.
  EXPECT_EQ(f.runs("mcp clients"), 2);
  gate.release.notify();
  ASSERT_TRUE(eventually([&] { return f.events.last("mcp")["agents"][0]["id"] == "a3"; }));

  // A burst during the delay: the pass it fell into, then one more for all of it.
  write_file(f.root / "mcp" / "activity.jsonl", "");
  ASSERT_TRUE(eventually([&] { return gate.passes() == 2; }));
  // These files lie in a subfolder of the watched folder, so the test also needs the watch to
  // reach below `mcp` itself.
  for (int i = 0; i < 5; ++i) write_file(f.root / "mcp" / "seen" / std::to_string(i), "x");
  // The second pass is let go only once the burst has been signalled, so the burst falls within
  // its delay.
  ASSERT_TRUE(eventually([&] { return f.page->signal->pending(); }));
  gate.release.notify();
  ASSERT_TRUE(eventually([&] { return gate.passes() == 3; }));
  gate.release.notify();
  // Two shows, the pass for a3, the pass the burst fell into and the one after it make 5. Any
  // further pass would stand at the gate without running the program.
  ASSERT_TRUE(eventually([&] { return f.runs("mcp clients") == 5; }));

  // Hidden: the watcher ends, and a pass that still comes refreshes nothing.
  set_visible(f.page, false);
  // Hiding only sets the stop event. The thread wakes and lowers the count later, so the test has
  // to poll.
  ASSERT_TRUE(eventually([&] { return running_watchers() == 0; }));
  set_visible(f.page, false);
  EXPECT_EQ(running_watchers(), 0);
}

TEST(McpVisibility, SignalsDuringAPassMergeIntoOneMore) {
  Fixture f;
  Gate gate;
  runtime::spawn(refresh_loop(f.page, gate.sleep()));
  set_visible(f.page, true);
  // Waits for the run that showing the page causes, so that the later counts start from 1.
  ASSERT_TRUE(eventually([&] { return f.runs("mcp clients") == 1; }));

  f.page->signal->notify();
  ASSERT_TRUE(eventually([&] { return gate.passes() == 1; }));
  // The first pass has already taken its signal and is sleeping, so these five leave a single
  // pending one.
  for (int i = 0; i < 5; ++i) f.page->signal->notify();
  gate.release.notify();
  ASSERT_TRUE(eventually([&] { return gate.passes() == 2; }));
  // The second pass took the merged signal when it began; had the five been queued, four would
  // still be waiting.
  EXPECT_FALSE(f.page->signal->pending());
  gate.release.notify();
  // The refresh on showing plus two passes make 3 runs, although six signals were given.
  ASSERT_TRUE(eventually([&] { return f.runs("mcp clients") == 3; }));

  // A signal taken while the page is hidden is dropped.
  set_visible(f.page, false);
  f.page->signal->notify();
  ASSERT_TRUE(eventually([&] { return gate.passes() == 3; }));
  gate.release.notify();
  f.page->signal->notify();
  // The loop handles one pass at a time, so a fourth pass asleep proves that the third is past its
  // check for a shown page. Only then does the unchanged run count below mean that nothing was
  // refreshed.
  ASSERT_TRUE(eventually([&] { return gate.passes() == 4; }));
  EXPECT_EQ(f.runs("mcp clients"), 3);
}

TEST(McpLevel, BusyThenTheNewLevelAndABlockThatCanBeUndone) {
  Fixture f;
  f.refresh();
  // Marks the agent busy and emits that view before any program runs. The agent returned is a copy
  // from before the change, which is where `previous` in the blocked notice gets "manage".
  auto agent = begin_level_change(*f.page, "a1", "off");
  ASSERT_TRUE(agent) << agent.error().text;
  EXPECT_EQ(f.events.last("mcp")["agents"][0]["busy"], true);
  runtime::block_on(change_level(f.page, *agent, "off"));
  auto view = f.events.last("mcp");
  EXPECT_EQ(view["agents"][0]["busy"], false);
  EXPECT_EQ(view["agents"][0]["level"], "off");
  EXPECT_EQ(view["agents"][0]["status"], "Blocked, its tools are off \u00b7 3 calls");
  EXPECT_EQ(f.events.seen.back().first, "mcpBlocked");  // after the refresh
  EXPECT_EQ(f.events.last("mcpBlocked"), nlohmann::json::parse(R"({"id":"a1","previous":"manage","text":"Blocked Claude. Its Pemrow tools are off."})"));

  // The toast's Undo sends the previous level back.
  auto undo = begin_level_change(*f.page, "a1", "manage");
  ASSERT_TRUE(undo);
  runtime::block_on(change_level(f.page, *undo, "manage"));
  EXPECT_EQ(f.events.last("mcp")["agents"][0]["level"], "manage");
  // Only a change to "off" sends the notice, so undoing the block adds none.
  EXPECT_EQ(f.events.named("mcpBlocked").size(), 1u);
  EXPECT_EQ(f.runs("mcp permission a1"), 2);
}

TEST(McpLevel, RefusalsChangeNothing) {
  Fixture f;
  f.refresh();
  auto before = f.events.named("mcp").size();
  struct Case {
    std::string id, level, error;
  };
  // Levels must match exactly, including case and trailing space. The id "-a1" is refused for its
  // form and not as unknown, so that check comes before the lookup among the reported agents.
  for (const Case& c : {Case{"a1", "Off", "unknown level Off"}, Case{"a1", "read ", "unknown level read "},
                        Case{"ghost", "read", "unknown agent ghost"}, Case{"-a1", "off", "unusable agent id -a1"}}) {
    auto refused = begin_level_change(*f.page, c.id, c.level);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error().text, c.error);
  }
  EXPECT_EQ(f.events.named("mcp").size(), before);
  EXPECT_EQ(f.runs("mcp permission"), 0);
}

TEST(McpLevel, AFailedChangeShowsTheProgramsMessageUntilARefreshSucceeds) {
  Fixture f(R"(case "$*" in *"mcp permission"*) echo '{"error":{"code":"x","message":"bridge refused"}}'; exit 3;; esac)");
  f.refresh();
  auto agent = begin_level_change(*f.page, "a2", "off");
  ASSERT_TRUE(agent);
  runtime::block_on(change_level(f.page, *agent, "off"));
  auto views = f.events.named("mcp");
  ASSERT_GE(views.size(), 3u);
  // A failed change emits its error with `busy` already cleared, and the refresh that follows
  // emits the view that clears the error. Hence the last two views are checked, in that order.
  EXPECT_EQ(views[views.size() - 2]["error"], "bridge refused");
  EXPECT_EQ(views[views.size() - 2]["agents"][1]["busy"], false);
  EXPECT_TRUE(views.back()["error"].is_null());
  EXPECT_EQ(views.back()["agents"][1]["level"], "read");
  EXPECT_TRUE(f.events.named("mcpBlocked").empty());
}

TEST(McpCopy, PutsTheChosenTextOnTheClipboard) {
  Fixture f;
  std::vector<std::string> clipboard;
  auto write = [&](const std::string& text) -> Status {
    clipboard.push_back(text);
    return {};
  };
  EXPECT_EQ(*copy_text(*f.page, "prompt", write), "Copied. Paste it into your agent.");  // empty before a refresh
  f.refresh();
  EXPECT_EQ(*copy_text(*f.page, "snippet", write), "Copied. Add it to the app's MCP settings, then restart it.");
  // The names are case-sensitive. An unknown one fails before the writer is called, so the
  // clipboard below holds two entries and not three.
  EXPECT_EQ(copy_text(*f.page, "Prompt", write).error().text, "nothing to copy: Prompt");
  ASSERT_EQ(clipboard.size(), 2u);
  EXPECT_EQ(clipboard[0], "");
  EXPECT_EQ(clipboard[1], f.view()["snippet"]);
  // A failure of the writer is handed back with its text unchanged, in place of the "Copied"
  // message.
  auto broken = [](const std::string&) -> Status { return fail("the clipboard is not available"); };
  EXPECT_EQ(copy_text(*f.page, "prompt", broken).error().text, "the clipboard is not available");
}

}  // namespace
}  // namespace pemrow::mcp
