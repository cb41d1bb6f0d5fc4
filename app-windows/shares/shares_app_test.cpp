// The mirroring switch's runs of the command-line program, the polling loop's passes (setting read
// once per machine instance, the list asked only while ready and watched, the 404/501 memory,
// stale marks) and the Compose lines of the polling switch, over a scripted runner and supervisor.

#include <gtest/gtest.h>

#include <deque>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/shares/polling.h"
#include "app-windows/shares/polling_switch.h"
#include "app-windows/shares/settings.h"
#include "core/json/json.h"
#include "core/runtime/runtime.h"

namespace pemrow::shares {
namespace {

using runtime::block_on;

// The command-line program: answers in order, and remembers every argument list.
struct ScriptedCli {
  std::deque<Result<std::string>> replies;
  std::vector<std::string> calls;  // the arguments joined by blanks
  CliRun runner() {
    return [this](std::vector<std::string> args) -> Task<Result<std::string>> {
      std::string line;
      for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      if (replies.empty()) co_return fail("no reply scripted");
      auto reply = std::move(replies.front());
      replies.pop_front();
      co_return reply;
    };
  }
};

Result<std::string> config(const char* on, const char* hash = "h1", const char* restart = "[]") {
  return std::string(R"({"values":{"sync_binds":)") + on + R"(},"hash":")" + hash + R"(","restart_required":)" + restart + "}";
}

TEST(SyncSetting, ViewOfTheConfigurationReply) {
  const std::string on_notice = i18n::translate("settings.settingsView.turnsOnAfterARestart");
  const std::string off_notice = i18n::translate("settings.settingsView.turnsOffAfterARestart");
  struct Case { const char* reply; bool available; bool on; std::optional<std::string> notice; };
  for (const Case& c : std::vector<Case>{
           {R"({"values":{"sync_binds":true},"restart_required":["cpus","sync_binds"]})", true, true, on_notice},
           {R"({"values":{"sync_binds":false},"restart_required":[1,"sync_binds"]})", true, false, off_notice},
           {R"({"values":{"sync_binds":true},"restart_required":["cpus"]})", true, true, std::nullopt},
           {R"({"values":{"sync_binds":true},"restart_required":"sync_binds"})", true, true, std::nullopt},
           {R"({"values":{"sync_binds":"true"},"restart_required":["sync_binds"]})", false, false, std::nullopt},
           {R"({"values":{"sync_binds":1}})", false, false, std::nullopt},
           {R"({})", false, false, std::nullopt},
       }) {
    auto reply = nlohmann::json::parse(c.reply);
    auto vm = sync_setting_view(&reply, std::nullopt);
    EXPECT_EQ(vm.available, c.available) << c.reply;
    EXPECT_EQ(vm.on, c.on) << c.reply;
    EXPECT_EQ(vm.notice, c.notice) << c.reply;
  }
  EXPECT_EQ(json::write_compact(sync_setting_view(nullptr, "pemrow config get --json: gone")),
            R"({"available":false,"on":false,"title":"Mirror Windows folders for hot reload","description":")" +
                i18n::translate("windows.sync.settingDescription") +
                R"(","notice":null,"error":"pemrow config get --json: gone"})");
}

struct SettingsRun {
  ScriptedCli cli;
  SharesStore store;
  int changes = 0;
  SettingsContext context() { return {cli.runner(), &store, [this] { ++changes; }}; }
};

TEST(SyncSetting, WritesAgainstTheHashJustRead) {
  SettingsRun r;
  r.cli.replies = {config("false", "abc"), std::string(R"({"ok":true})"), config("true", "def", R"(["sync_binds"])")};
  auto vm = block_on(shares_settings_set(r.context(), true));
  EXPECT_EQ(r.cli.calls, (std::vector<std::string>{"config get --json", "config set --json --expect-hash abc sync_binds=true",
                                                   "config get --json"}));
  EXPECT_TRUE(vm.on);
  EXPECT_EQ(vm.notice, i18n::translate("settings.settingsView.turnsOnAfterARestart"));
  EXPECT_FALSE(vm.error);
  EXPECT_EQ(r.store.snapshot().sync_binds, true);
  EXPECT_EQ(r.changes, 1);

  // No usable hash: written without it. The value already held: no change reported.
  for (const char* hash_member : {R"("hash":"")", R"("hash":7)", R"("hash":null)", R"("x":1)"}) {
    SettingsRun again;
    again.store.update([](SharesState& s) { s.sync_binds = false; });
    std::string cfg = std::string(R"({"values":{"sync_binds":false},)") + hash_member + "}";
    again.cli.replies = {cfg, std::string("{}"), cfg};
    block_on(shares_settings_set(again.context(), false));
    EXPECT_EQ(again.cli.calls[1], "config set --json sync_binds=false") << hash_member;
    EXPECT_EQ(again.changes, 0);
  }
}

TEST(SyncSetting, ARefusedWriteIsTriedOnceMore) {
  const std::string refused = "pemrow config set --json --expect-hash h1 sync_binds=true: configuration changed since it was read";
  SettingsRun twice;
  twice.cli.replies = {config("false"), fail(refused), config("false", "h2"), fail(refused + " again"), config("false")};
  auto vm = block_on(shares_settings_set(twice.context(), true));
  EXPECT_EQ(twice.cli.calls.size(), 5u);
  EXPECT_EQ(twice.cli.calls[3], "config set --json --expect-hash h2 sync_binds=true");
  EXPECT_EQ(vm.error, refused + " again");
  EXPECT_TRUE(vm.available);
  EXPECT_FALSE(vm.on);

  SettingsRun second_succeeds;
  second_succeeds.cli.replies = {config("false"), fail(refused), config("false", "h2"), std::string("{}"), config("true")};
  auto ok = block_on(shares_settings_set(second_succeeds.context(), true));
  EXPECT_FALSE(ok.error);
  EXPECT_TRUE(ok.on);

  // Another failure: one write, its text shown beside the value read again.
  SettingsRun other;
  other.cli.replies = {config("false"), fail("run /usr/bin/pemrow"), config("false")};
  auto failed = block_on(shares_settings_set(other.context(), true));
  EXPECT_EQ(other.cli.calls.size(), 3u);
  EXPECT_EQ(failed.error, "run /usr/bin/pemrow");
  EXPECT_TRUE(failed.available);

  // A write whose output is not JSON fails, though the configuration may hold the value.
  SettingsRun garbled;
  garbled.cli.replies = {config("false"), std::string("done"), config("true")};
  auto odd = block_on(shares_settings_set(garbled.context(), true));
  EXPECT_TRUE(odd.error.has_value());
  EXPECT_TRUE(odd.on);

  // A failed re-read: not available, the state's setting unknown, only the write's failure shown.
  SettingsRun lost;
  lost.store.update([](SharesState& s) { s.sync_binds = true; });
  lost.cli.replies = {config("true"), std::string("{}"), fail("pemrow config get --json: gone")};
  auto gone = block_on(shares_settings_set(lost.context(), true));
  EXPECT_FALSE(gone.available);
  EXPECT_FALSE(gone.error);
  EXPECT_FALSE(lost.store.snapshot().sync_binds);
  EXPECT_EQ(lost.changes, 1);
}

TEST(SyncSetting, ReadFailureLeavesTheStateAlone) {
  SettingsRun r;
  r.store.update([](SharesState& s) { s.sync_binds = true; });
  r.cli.replies = {fail("run pemrow")};
  auto vm = block_on(shares_settings(r.context()));
  EXPECT_EQ(vm.error, "run pemrow");
  EXPECT_FALSE(vm.available);
  EXPECT_EQ(r.store.snapshot().sync_binds, true);
  r.cli.replies = {std::string("not json")};
  EXPECT_TRUE(block_on(shares_settings(r.context())).error.has_value());
}

// A scripted supervisor and machine around one poller.
struct PollRun {
  ScriptedCli cli;
  SharesStore store;
  VmState vm;
  bool watched = true;
  std::deque<Result<std::vector<Share>>> lists;
  int asked = 0;
  int changes = 0;
  SharesPoller poller{PollInputs{
      .vm_state = [this] { return vm; },
      .watched = [this] { return watched; },
      .run = cli.runner(),
      .fetch = [this]() -> Task<Result<std::vector<Share>>> {
        ++asked;
        auto next = std::move(lists.front());
        lists.pop_front();
        co_return next;
      },
      .store = &store,
      .changed = [this] { ++changes; },
  }};
  bool tick() { return block_on(poller.tick()); }
  void ready(std::optional<std::string> instance) {
    vm.state = Phase::running;
    vm.api_ready = true;
    vm.instance = std::move(instance);
  }
};

std::vector<Share> one_share(const char* path = "/w/app") {
  Share s;
  s.path = path;
  return {s};
}

TEST(SharesPolling, TheSettingIsReadOncePerMachineInstance) {
  PollRun r;
  r.cli.replies = {config("true"), fail("run pemrow"), config("false")};
  EXPECT_FALSE(r.tick());  // stopped: the setting is still read once
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.cli.calls.size(), 1u);
  EXPECT_EQ(r.store.snapshot().sync_binds, true);
  EXPECT_EQ(r.changes, 1);
  r.vm.instance = "i1";
  EXPECT_FALSE(r.tick());
  EXPECT_FALSE(r.store.snapshot().sync_binds);  // a failed read: unknown, not retried
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.cli.calls.size(), 2u);
  r.vm.instance.reset();  // machine stopped: one more read
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.cli.calls.size(), 3u);
  EXPECT_EQ(r.store.snapshot().sync_binds, false);
}

TEST(SharesPolling, ListsWhileReadyAndWatched) {
  PollRun r;
  r.cli.replies = {config("true")};
  r.ready("i1");
  r.lists = {one_share(), one_share(), one_share("/w/other"), std::vector<Share>{}};
  EXPECT_TRUE(r.tick());
  EXPECT_EQ(r.changes, 2);  // the setting, then the list
  EXPECT_TRUE(r.tick());    // the same list: no event
  EXPECT_EQ(r.changes, 2);
  EXPECT_TRUE(r.tick());
  EXPECT_EQ(r.changes, 3);
  EXPECT_TRUE(r.tick());    // empty after non-empty: a change, and a list, not none
  EXPECT_EQ(r.changes, 4);
  EXPECT_TRUE(r.store.snapshot().shares.has_value());

  r.watched = false;  // nobody sees it: nothing asked, nothing marked
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.asked, 4);
  EXPECT_FALSE(r.store.snapshot().stale);
}

TEST(SharesPolling, FailuresMarkStaleAnd404StopsAskingForTheInstance) {
  PollRun r;
  r.cli.replies = {config("true"), config("true")};
  r.ready("i1");
  r.lists = {one_share(), fail(http_error(500, "boom")), fail(make_error("GET /pemrow/shares: unexpected JSON")),
             fail(with_context("GET /pemrow/shares", http_error(404, "page not found"))), one_share(),
             fail(http_error(501, "no"))};
  EXPECT_TRUE(r.tick());
  EXPECT_TRUE(r.tick());  // 500: kept and stale, asked again next time
  EXPECT_TRUE(r.store.snapshot().stale);
  EXPECT_EQ(r.store.snapshot().shares->size(), 1u);
  const int changes = r.changes;
  EXPECT_TRUE(r.tick());
  EXPECT_EQ(r.changes, changes);  // still stale: no second event
  EXPECT_TRUE(r.tick());          // 404: none, not stale
  EXPECT_FALSE(r.store.snapshot().shares);
  EXPECT_FALSE(r.store.snapshot().stale);
  EXPECT_FALSE(r.tick());  // not asked again for this instance
  EXPECT_EQ(r.asked, 4);

  r.vm.api_ready = false;  // not ready with no list held: not stale, no event
  const int before = r.changes;
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.changes, before);

  r.ready("i2");  // a new instance asks again
  EXPECT_TRUE(r.tick());
  EXPECT_EQ(r.store.snapshot().shares->size(), 1u);
  r.vm.api_ready = false;  // not ready with a list: stale once
  EXPECT_FALSE(r.tick());
  EXPECT_TRUE(r.store.snapshot().stale);
  const int stale_changes = r.changes;
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.changes, stale_changes);
  r.ready("i2");
  EXPECT_TRUE(r.tick());  // 501 on i2
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.asked, 6);
}

// The loop over a real hub with no supervisor behind it: a pass that asked (and failed) sleeps
// the period in the hub's pause, held here in a gate; a pass that asked nothing waits for a
// change, and opening the troubleshooting window is such a change.
TEST(SharesLoop, SleepsOnlyAfterAskingAndWakesWhenAWindowOpens) {
  auto root = std::filesystem::temp_directory_path() / ("shares-loop-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, root, runtime::executor());
  auto pauses = std::make_shared<Watch<int>>(0);
  auto release = std::make_shared<Notify>(runtime::executor());
  hub->pause = [pauses, release](std::chrono::steady_clock::duration d) -> Task<void> {
    EXPECT_EQ(d, poll_period);
    pauses->send(pauses->get() + 1);
    co_await release->wait();
  };
  auto wait_pauses = [pauses](int n) {
    block_on([](std::shared_ptr<Watch<int>> w, int n) -> Task<void> {
      for (;;) {
        uint64_t seen = 0;
        if (w->read(seen) >= n) co_return;
        co_await w->changed(seen);
      }
    }(pauses, n));
  };
  auto troubleshooting = std::make_shared<TroubleshootingOpen>();
  Hub::spawn_loop(hub, poll_shares(hub, troubleshooting));

  VmState ready;
  ready.state = Phase::running;
  ready.api_ready = true;
  ready.instance = "i1";
  hub->viewing.send(true);
  hub->set_vm_state(ready);
  wait_pauses(1);
  release->notify();
  wait_pauses(2);  // still watched: asked again after the period

  hub->viewing.send(false);
  release->notify();  // the next pass asks nothing and waits without a pause
  troubleshooting->open.send_if_changed(true);
  wait_pauses(3);
  EXPECT_EQ(pauses->get(), 3);
  std::filesystem::remove_all(root);
}

TEST(PollingSwitch, ComposeLines) {
  EXPECT_EQ(compose_polling_environment(),
            "environment:\n  CHOKIDAR_USEPOLLING: \"1\"\n  WATCHPACK_POLLING: \"true\"\n"
            "  WATCHFILES_FORCE_POLLING: \"1\"\n  DOTNET_USE_POLLING_FILE_WATCHER: \"1\"");
}

}  // namespace
}  // namespace pemrow::shares
