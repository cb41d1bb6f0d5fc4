// Versions, the feed's address and manifest, the transfer limits, the schedule under an injected
// clock, the installer's Authenticode refusals, and the updates pane's view with its publication.

#include <gtest/gtest.h>

#include <deque>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/updates/installer_signature.h"
#include "app-windows/updates/transfer_limit.h"
#include "app-windows/updates/update_schedule.h"
#include "core/json/stored_file.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "tests/test_env/test_env.h"

namespace pemrow::updates {
namespace {

using namespace std::chrono_literals;

// Parsing is strict: a leading `v`, a missing part, a leading zero, an empty tail after `-` or `+`
// and path characters are all refused. The last matter because the version becomes part of the
// saved installer's file name.
TEST(SemVer, ParsesAndOrders) {
  for (const char* bad : {"v1.2.3", "1.2", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "../1.2.3", "1.2.3/x", ""}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  // Each entry must sort strictly below the next. Numeric parts compare as numbers (beta.2 before
  // beta.11, 1.4.0 before 1.10.0), a pre-release comes before its release, and build metadata
  // counts here: 1.0.0 is below 1.0.0+build.1, although SemVer precedence ignores it.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2", "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.0+build.1",    "1.4.0-beta.1", "1.4.0",
                             "1.10.0",      "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(*parse_semver(ascending[i]) < *parse_semver(ascending[i + 1])) << ascending[i];
  }
  EXPECT_EQ(parse_semver("1.5.0-rc.1+x.7")->text(), "1.5.0-rc.1+x.7");
}

TEST(Feed, AddressPlaceholdersAndScheme) {
  FeedValues values{"0.1.8", "nsis"};
  // Placeholders are filled in whether their braces are plain or percent-encoded, as `%7B%7B` is
  // here, and in the query as well as in the path.
  EXPECT_EQ(*feed_address("https://h/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D?k={{bundle_type}}", values),
            "https://h/windows/x86_64/0.1.8?k=nsis");
  // An empty bundle type is written as `unknown`, so the address never gets an empty segment from
  // it.
  EXPECT_EQ(*feed_address("https://h/{{bundle_type}}", FeedValues{"1.0.0", ""}), "https://h/unknown");
  EXPECT_EQ(feed_address("http://h/latest.json", values).error().text, "the update feed must use https, not http");
  EXPECT_FALSE(feed_address("not a url", values));
}

TEST(TransferLimit, AGraceThenAFloorRate) {
  // Without a floor rate the grace is the whole allowance: once it is over, the transfer fails
  // whatever has arrived.
  const TransferLimit manifest{.grace = 60s};
  const TransferLimit download{.grace = 30s, .floor_rate = 64 * 1024};
  struct Case {
    const TransferLimit* limit;
    std::chrono::nanoseconds elapsed;
    std::uint64_t received;
    const char* text;  // null: within the limit
  };
  // The limits are tested at their edges. Exactly 60 s is still within the manifest's grace, and
  // one nanosecond more is not, even with 1 MiB received. At 31 s the download is one second past
  // its grace and so owes 1 × 64 KiB = 65536 bytes: that many pass, 65535 fail.
  const Case cases[] = {
      {&manifest, 60s, 0, nullptr},
      {&manifest, 60s + 1ns, 1 << 20, "the server was too slow: no whole answer within 60 s"},
      {&download, 30s, 0, nullptr},
      {&download, 31s, 64 * 1024, nullptr},
      {&download, 31s, 64 * 1024 - 1, "the server was too slow: under 64 KiB/s after 30 s"},
      // The bytes of the grace count: a 100 MiB installer at full floor rate has 30 s + 1600 s.
      {&download, 1630s, std::uint64_t{100} << 20, nullptr},
      {&download, 1631s, std::uint64_t{100} << 20, "the server was too slow: under 64 KiB/s after 30 s"},
      // A day's trickle of one byte a second.
      {&download, 24h, 24 * 3600, "the server was too slow: under 64 KiB/s after 30 s"},
  };
  for (const Case& c : cases) {
    auto text = over_limit(*c.limit, c.elapsed, c.received);
    EXPECT_EQ(text.value_or("(within)"), c.text ? c.text : "(within)") << c.elapsed.count() << " " << c.received;
  }
}

TEST(Feed, ManifestCases) {
  const SemVer running = *parse_semver("1.4.0");
  // The running version is fixed at 1.4.0 for all cases; only the body and the bundle kind vary.
  auto read = [&](const std::string& body, const char* kind = "nsis") { return read_manifest(body, running, kind); };
  // Both platform keys are present, and the one that also names the bundle kind wins over the
  // plain `windows-x86_64`.
  auto update = read(R"({"version":"1.5.0","platforms":{"windows-x86_64":{"url":"https://h/a","signature":"s"},)"
                     R"("windows-x86_64-nsis":{"url":"https://h/n","signature":"t"}}})");
  ASSERT_TRUE(update && *update);
  EXPECT_EQ((*update)->url, "https://h/n");
  // The flat form has no `platforms`: the address and signature sit at the top level, and `name`
  // stands in for a missing `version`.
  EXPECT_EQ((*read(R"({"name":"1.5.0","url":"https://h/x","signature":"s"})", "unknown"))->url, "https://h/x");
  // Nothing newer is a success that holds no update, not an error, so the outer result and the
  // inner optional are checked apart. 1.4.0-beta.1 counts as older than the running 1.4.0.
  for (const char* same_or_older : {"1.4.0", "1.3.9", "1.4.0-beta.1"}) {
    auto none = read(std::string(R"({"version":")") + same_or_older + R"(","url":"u","signature":"s"})");
    ASSERT_TRUE(none) << none.error().text;
    EXPECT_FALSE(*none) << same_or_older;
  }
  // A null text marks the `pub_date` case, where only the start of the message is compared. A bad
  // date fails the whole manifest even though its other fields are complete.
  const std::pair<const char*, const char*> errors[] = {
      {R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "the platform windows-x86_64 was not found on the updater response"},
      {R"({"version":"1.5.0","url":"u"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.5.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"../../../x","url":"u","signature":"s"})", "invalid value for `version`: ../../../x"},
      {R"({"version":"1.5.0","pub_date":"yesterday","url":"u","signature":"s"})", nullptr},
      {"[]", "the updater response is not a JSON object"},
  };
  for (auto [body, text] : errors) {
    auto failed = read(body);
    ASSERT_FALSE(failed) << body;
    if (text) EXPECT_EQ(failed.error().text, text);
    else EXPECT_TRUE(failed.error().text.starts_with("invalid value for `pub_date`: ")) << failed.error().text;
  }
}

// Dereferences without a check, so it is only for literals that are valid RFC 3339 times.
json::DateTime at(const char* text) { return *json::parse_rfc3339(text); }

TEST(Schedule, DueTimes) {
  const json::DateTime now = at("2025-03-02T10:00:00Z");
  const UpdateStatus idle;
  Saved never;
  Saved three_hours_ago{.last_attempt = at("2025-03-02T07:00:00Z")};
  Saved ten_days_ahead{.last_attempt = at("2025-03-12T10:00:00Z")};
  Saved off{.automatic_checks = false};
  Saved end_of_time{.last_attempt = json::DateTime::max()};
  // With no attempt on record a check is due now, even when this is not the first pass.
  EXPECT_EQ(next_due(idle, never, true, false, now), now);
  EXPECT_EQ(next_due(idle, three_hours_ago, true, true, now), now);  // every start checks at once
  // Due one day after the last attempt: 07:00 on the 2nd gives 07:00 on the 3rd, 21 hours from
  // `now`.
  EXPECT_EQ(next_due(idle, three_hours_ago, true, false, now), at("2025-03-03T07:00:00Z"));
  // An attempt dated in the future, as after the system clock was set back, is taken as it stands:
  // the 12th plus one day is the 13th.
  EXPECT_EQ(next_due(idle, ten_days_ahead, true, false, now), at("2025-03-13T10:00:00Z"));
  // Adding a day to the greatest time must stop at that maximum and not overflow into the past.
  EXPECT_EQ(next_due(idle, end_of_time, true, false, now), json::DateTime::max());
  // Switched off beats the first pass: there is no due time at all, as opposed to a late one.
  EXPECT_FALSE(next_due(idle, off, true, true, now));
  EXPECT_FALSE(next_due(idle, never, false, true, now));
  // A check under way, an update ready or an install running leaves nothing due, even with the
  // first pass and an empty record both asking for a check.
  for (auto kind : {UpdateStatus::Kind::checking, UpdateStatus::Kind::downloading, UpdateStatus::Kind::ready,
                    UpdateStatus::Kind::installing}) {
    EXPECT_FALSE(next_due(UpdateStatus{kind, "1.5.0"}, never, true, true, now));
  }
}

std::shared_ptr<Updates> make_updates(Saved saved, UpdatesHost host = {}) {
  UpdaterConfig config;
  config.feed = "https://127.0.0.1:1/latest.json";
  // Each in a folder of its own, within one that goes when the program ends.
  static testing::TestEnv env;
  // mkdtemp writes the folder's name over the Xs in place, so the pattern has to be a modifiable
  // string that lives through the call.
  std::string pattern = (env.dir() / "updates-XXXXXX").string();
  return std::make_shared<Updates>(mkdtemp(pattern.data()), *parse_semver("0.1.8"), config, std::move(host), saved,
                                   runtime::executor());
}

// The scheduler under a clock that moves only when the scheduler sleeps, and stops it after
// a number of waits. A "check" records its time and sets the last attempt, as a real one does.
struct FakeClock {
  json::DateTime now;
  std::vector<std::optional<Duration>> waits;
  std::vector<json::DateTime> checks;
  // The wait with this number answers false and ends the loop. The wait is recorded before the
  // comparison, so 0 and 1 both stop at the first one.
  std::size_t stop_after = 0;
  std::function<void()> on_wait;  // what happens while the scheduler sleeps
  bool records = true;            // false: like a check that met a busy status

  void run(std::shared_ptr<Updates> updates) {
    ScheduleClock clock{
        .now = [this] { return now; },
        .wait = [this](std::optional<Duration> limit) -> Task<bool> {
          waits.push_back(limit);
          // A wait without a limit leaves the time alone; only `on_wait` can then give the
          // scheduler something new to act on.
          if (limit) now += *limit;
          if (on_wait) on_wait();
          co_return waits.size() < stop_after;
        },
    };
    // Blocks until the loop ends, which keeps this object alive for the lambdas that hold `this`.
    runtime::block_on(schedule_update_checks(updates, clock, [this, updates]() -> Task<void> {
      checks.push_back(now);
      // The recorded attempt moves the next due time a day on. Without it the scheduler goes on
      // counting from the old attempt.
      if (records) updates->record_attempt(now, true);
      co_return;
    }));
  }
};

TEST(Schedule, LoopUnderAnInjectedClock) {
  // First start: at once, then the next a day later, in sleeps of at most 6 hours.
  FakeClock first{.now = at("2025-03-02T10:00:00Z"), .stop_after = 5};
  first.run(make_updates(Saved{}));
  ASSERT_EQ(first.checks.size(), 2u);
  EXPECT_EQ(first.checks[0], at("2025-03-02T10:00:00Z"));
  EXPECT_EQ(first.checks[1], at("2025-03-03T10:00:00Z"));
  // Four sleeps of 6 hours make up the day before the second check; the fifth follows that check
  // and stops the loop.
  EXPECT_EQ(first.waits, (std::vector<std::optional<Duration>>{6h, 6h, 6h, 6h, 6h}));

  // Off with no dates: never by itself; switching on checks at once.
  auto off = make_updates(Saved{.automatic_checks = false});
  FakeClock idle{.now = at("2025-03-02T10:00:00Z"), .stop_after = 2};
  // Runs inside the first, unlimited wait. The time hasn't moved when the scheduler looks again,
  // so the one check comes from the switch alone.
  idle.on_wait = [&] { off->set_automatic(true); };
  idle.run(off);
  EXPECT_EQ(idle.waits.front(), std::nullopt);
  ASSERT_EQ(idle.checks.size(), 1u);

  // A last attempt three hours old, after the first pass: 21 hours to go.
  auto recent = make_updates(Saved{.last_attempt = at("2025-03-02T07:00:00Z")});
  // The first pass checks at 10:00 but records nothing, so the due time still follows from 07:00.
  // The 21 hours split into 6 + 6 + 6 + 3, and the fourth wait ends the loop before the check then
  // due.
  FakeClock later{.now = at("2025-03-02T10:00:00Z"), .stop_after = 4, .records = false};
  later.run(recent);
  EXPECT_EQ(later.checks.size(), 1u);  // the first pass
  EXPECT_EQ(later.waits, (std::vector<std::optional<Duration>>{6h, 6h, 6h, 3h}));

  // Status Ready: no automatic check at all.
  auto ready = make_updates(Saved{});
  ready->set_status(UpdateStatus{UpdateStatus::Kind::ready, "1.5.0"});
  FakeClock waiting{.now = at("2025-03-02T10:00:00Z"), .stop_after = 1};
  waiting.run(ready);
  EXPECT_TRUE(waiting.checks.empty());
  EXPECT_EQ(waiting.waits.front(), std::nullopt);
}

TEST(UpdatesView, StatusesMenuAndOneEmitPerChange) {
  i18n::resolve_locale("en-US");
  std::vector<std::string> emitted;
  std::vector<std::pair<std::string, bool>> menu;
  UpdatesHost host{.emit = [&](const std::string& v) { emitted.push_back(v); },
                   .menu_item = [&](const std::string& text, bool enabled) { menu.emplace_back(text, enabled); }};
  auto updates = make_updates(Saved{}, host);
  updates->publish();
  // The view is the same as at the first call, so this one must emit nothing.
  updates->publish();
  ASSERT_EQ(emitted.size(), 1u);
  UpdatesVM vm = updates->snapshot();
  EXPECT_EQ(vm.last_check, "Not checked yet.");
  EXPECT_EQ(vm.version, "Version 0.1.8");
  EXPECT_FALSE(vm.status);
  EXPECT_EQ(menu.back(), (std::pair<std::string, bool>{"Check for Updates…", true}));

  struct Case {
    UpdateStatus status;
    const char* text;
    bool error, busy, can_check, install;
    std::pair<std::string, bool> item;
  };
  // The menu item follows the status: disabled while a download runs, usable again after a failure
  // so that the user can retry, and turned into the install entry once an update is ready. Only
  // the ready status offers an install label, and it still allows a check.
  const Case cases[] = {
      {{UpdateStatus::Kind::failed, "", UpdateFailure::verify},
       "The update didn't pass its signature check, so it was discarded.", true, false, true, false,
       {"Check for Updates…", true}},
      {{UpdateStatus::Kind::downloading, "1.5.0"}, "Downloading Pemrow 1.5.0…", false, true, false, false,
       {"Check for Updates…", false}},
      {{UpdateStatus::Kind::ready, "1.5.0"},
       "Pemrow 1.5.0 is ready to install. Installing quits Pemrow, restarts the container engine (running containers "
       "stop) and opens Pemrow again.",
       false, false, true, true, {"Install Update…", true}},
  };
  for (const Case& c : cases) {
    updates->set_status(c.status);
    vm = updates->snapshot();
    EXPECT_EQ(vm.status, c.text);
    EXPECT_EQ(vm.status_error, c.error);
    EXPECT_EQ(vm.busy, c.busy);
    EXPECT_EQ(vm.can_check, c.can_check);
    EXPECT_EQ(vm.install_label.has_value(), c.install);
    EXPECT_EQ(menu.back(), c.item);
  }
  // Taken before the switch changes, to be compared with the caption afterwards.
  std::string caption_on = updates->snapshot().caption;
  updates->set_automatic(false);
  vm = updates->snapshot();
  EXPECT_FALSE(vm.automatic);
  // The caption under the switch says what the switch now means.
  EXPECT_EQ(caption_on, "Pemrow checks when it opens and once a day.");
  EXPECT_EQ(vm.caption, "Pemrow checks only when you choose Check for Updates.");
  EXPECT_FALSE(vm.description.empty());
  // The first 37 characters end at the opening quote of the label's text, so this fixes the order
  // and the JSON names of the first fields without depending on the label.
  EXPECT_EQ(json::write_compact(vm).substr(0, 37), R"({"title":"Updates","automaticLabel":")");
  // Switching writes the file at once, and dates that were never set are stored as null, not left
  // out.
  EXPECT_EQ(json::read_whole_file(updates->root() / "updates.json"),
            "{\n  \"automaticChecks\": false,\n  \"lastCheck\": null,\n  \"lastAttempt\": null\n}");
}

// Whether the program itself is signed decides only for an unsigned installer.
TEST(InstallerSignature, RefusalsByTheProgramsOwnSignature) {
  using platform::SignatureVerdict;
  using Kind = SignatureVerdict::Kind;
  // A valid signature is accepted and an invalid one refused whatever the program's own state;
  // only `not_signed` gives two answers. Code 0x1 shows that the message pads to eight hex digits.
  struct Case {
    bool program_signed;
    SignatureVerdict installer;
    const char* refusal;  // none: accepted
  } cases[] = {
      {false, {Kind::valid, 0}, nullptr},
      {true, {Kind::valid, 0}, nullptr},
      {false, {Kind::not_signed, platform::trust_e_nosignature}, nullptr},
      {true, {Kind::not_signed, platform::trust_e_nosignature}, "the installer is unsigned and this app is signed"},
      {false, {Kind::invalid, platform::trust_e_bad_digest},
       "the installer's Authenticode signature does not verify (0x80096010)"},
      {true, {Kind::invalid, 0x1}, "the installer's Authenticode signature does not verify (0x00000001)"},
  };
  for (const Case& c : cases) {
    // Despite its name, `refused` is true when the installer was accepted, as a `Status` is true
    // on success; the error text may be read only in the other case.
    Status refused = installer_refusal(c.program_signed, c.installer);
    EXPECT_EQ(refused ? std::string() : refused.error().text, c.refusal ? c.refusal : "")
        << c.program_signed << " " << c.installer.code;
  }
}

}  // namespace
}  // namespace pemrow::updates
