// The config replies, the page state's operations and the pane's view model, in English.

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/settings_resources/resources_state.h"
#include "app-windows/settings_resources/resources_view.h"
#include "core/json/value.h"

namespace pemrow::settings_resources {
namespace {

using Kind = GetReply::Kind;

// Parses with status 0 and returns the reply even when it is not a loaded one. The check is a
// non-fatal EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one; the reply's message is printed to explain a failure.
GetReply loaded(std::string text) {
  GetReply reply = parse_config_get(0, text);
  EXPECT_EQ(reply.kind, Kind::loaded) << reply.error.message;
  return reply;
}

// Adjacent raw strings join into one JSON reply. Processors are 4 within 1 to 6 and memory is 8
// within 1 to 16, while the disk has a minimum but no maximum. Tests below rely on these exact
// numbers.
const char* const kTwoToSix =
    R"({"hash":"h1","values":{"cpus":4,"memory_gib":8,"disk_gib":64,"sync_binds":true},)"
    R"("limits":{"cpus":{"min":1,"max":6},"memory_gib":{"min":1,"max":16},"disk_gib":{"min":8}},"restart_required":[]})";

TEST(ConfigReplies, GetAndSetOutcomes) {
  // Blank space around the object is accepted, and an object without members still counts as
  // loaded: the hash is then empty and the processor maximum is unknown.
  GetReply empty = parse_config_get(0, " {} \n");
  ASSERT_EQ(empty.kind, Kind::loaded);
  EXPECT_EQ(empty.config.hash, "");
  EXPECT_FALSE(empty.config.limits.cpus.max);

  // Status 2 makes the reply invalid rather than failed, so the key, hash and limits inside the
  // error stay available. Memory is missing from these limits, so its maximum is unset instead of
  // zero.
  GetReply invalid = parse_config_get(
      2, R"({"error":{"code":"config_invalid","message":"too many","key":"cpus","hash":"h","limits":{"cpus":{"min":1,"max":8}}}})");
  ASSERT_EQ(invalid.kind, Kind::invalid);
  EXPECT_EQ(*invalid.error.key, "cpus");
  EXPECT_EQ(*invalid.error.hash, "h");
  EXPECT_EQ(*invalid.error.limits->cpus.max, 8);
  EXPECT_FALSE(invalid.error.limits->memory_gib.max);

  // Plain text with a failing status becomes the message, without its line end, under the general
  // code "error".
  GetReply word = parse_config_get(1, "broken\n");
  EXPECT_EQ(word.kind, Kind::failed);
  EXPECT_EQ(word.error.code, "error");
  EXPECT_EQ(word.error.message, "broken");
  // Status 0 is not enough: text that is not JSON fails too, and the error still needs a message
  // to show.
  GetReply not_json = parse_config_get(0, "hello");
  EXPECT_EQ(not_json.kind, Kind::failed);
  EXPECT_EQ(not_json.error.code, "error");
  EXPECT_FALSE(not_json.error.message.empty());
  // A complete object followed by more text is refused, so the parser must check that the input
  // ends after the value.
  EXPECT_EQ(parse_config_get(0, "{} x").kind, Kind::failed);
  EXPECT_EQ(parse_config_get(3, "{}").kind, Kind::failed);  // a conflict exists only for the set form

  // Values missing from the reply are read as 0, here the memory.
  SetReply written = parse_config_set(0, R"({"values":{"cpus":4}})");
  ASSERT_EQ(written.kind, SetReply::Kind::written);
  EXPECT_EQ(written.values.cpus, 4);
  EXPECT_EQ(written.values.memory_gib, 0);
  // The body is `{}` each time, so the status alone separates refused, conflict and retry. 7
  // stands for a status without a meaning of its own and fails like 1.
  const std::pair<std::uint32_t, SetReply::Kind> statuses[] = {
      {0, SetReply::Kind::failed},   // `{}`: values are required
      {1, SetReply::Kind::failed},   {2, SetReply::Kind::refused}, {3, SetReply::Kind::conflict},
      {4, SetReply::Kind::retry},    {7, SetReply::Kind::failed},
  };
  for (auto [status, kind] : statuses) EXPECT_EQ(parse_config_set(status, "{}").kind, kind) << status;
}

// Follows one state through edits and three reads, so each step starts from the numbers the
// previous one left.
TEST(PageState, EditsAreClampedAndKeptAcrossReads) {
  ResourcesState state;
  apply_edit(state, "cpus", 3);  // before the first read: nothing
  EXPECT_FALSE(state.form);
  store_get_reply(state, loaded(kTwoToSix));
  ASSERT_TRUE(state.form);
  EXPECT_EQ(state.form->cpus, 4);

  // With limits 1 to 6, 9 is cut to 6 and -2 is raised to 1, while 5 fits. The order matters: the
  // last pair leaves 5 in the form, which the checks after the loop expect.
  const std::pair<std::int64_t, std::int64_t> clamps[] = {{9, 6}, {-2, 1}, {5, 5}};
  for (auto [asked, stored] : clamps) {
    apply_edit(state, "cpus", asked);
    EXPECT_EQ(state.form->cpus, stored) << asked;
  }
  // An unknown maximum leaves only the minimum.
  ResourcesState unbounded;
  // The limits carry a minimum of 2 and no maximum, so the edit to 7 ends at 2.
  store_get_reply(unbounded, loaded(R"({"values":{"cpus":4},"limits":{"cpus":{"min":2}}})"));
  apply_edit(unbounded, "cpus", 7);
  EXPECT_EQ(unbounded.form->cpus, 2);

  // Another key leaves the form but drops its refusal.
  state.errors["disk_gib"] = "no";
  apply_edit(state, "disk_gib", 10);
  EXPECT_TRUE(state.errors.empty());
  // The read gave 4 processors and 8 of memory, and the form now holds 5 and 8. The change names
  // the differing key alone, so an untouched setting is not written back.
  EXPECT_EQ(pending_change(state), nlohmann::json({{"cpus", 5}}));

  // A pending edit survives a new read; a form equal to the loaded values takes the file's.
  store_get_reply(state, loaded(R"({"hash":"h2","values":{"cpus":2,"memory_gib":12},"limits":{"cpus":{"min":1,"max":6}}})"));
  // The form is kept or replaced as a whole. It held 5 and 8 against loaded values of 4 and 8, so
  // it counts as edited, and memory stays 8 although the file now says 12.
  EXPECT_EQ(state.form->cpus, 5);
  EXPECT_EQ(state.form->memory_gib, 8);
  // Equal to the values of the last read (2 and 12), so nothing is pending and the next read may
  // replace the form with 3 and 10.
  state.form = Form{2, 12};
  store_get_reply(state, loaded(R"({"values":{"cpus":3,"memory_gib":10}})"));
  EXPECT_EQ(*state.form, (Form{3, 10}));
  EXPECT_TRUE(pending_change(state).empty());
}

// Runs a conflict, a second conflict, two refusals and a written save on one state. The locale is
// set first because the notices are compared as English text.
TEST(PageState, SaveOutcomesConflictTwiceAndRefusals) {
  i18n::resolve_locale("en-US");
  ResourcesState state;
  store_get_reply(state, loaded(kTwoToSix));
  apply_edit(state, "cpus", 2);
  // The conflict's own message, "changed", does not appear in the notices checked below; they come
  // from the catalogue.
  SetReply conflict{.kind = SetReply::Kind::conflict, .error = local_error("changed")};
  // The file as reread after the conflict. Both values differ from the form's 2 and 8, so the
  // checks can tell which side won.
  GetReply file = loaded(R"({"hash":"h2","values":{"cpus":6,"memory_gib":4},"limits":{"cpus":{"min":1,"max":6}}})");

  // The first conflict stores the reread file but leaves the form alone, and sets kept_edits so
  // that the next conflict is handled differently.
  store_set_reply(state, conflict, file);
  EXPECT_TRUE(state.kept_edits);
  EXPECT_EQ(*state.form, (Form{2, 8}));  // the edits are kept
  EXPECT_EQ(state.notice->kind, NoticeKind::warning);
  EXPECT_EQ(state.notice->text, "Changed on disk: config.toml changed while you edited.");
  // The hash now comes from the reread. With the old "h1" a further save would still expect the
  // file as it was before the change.
  EXPECT_EQ(*expected_hash(state), "h2");

  // kept_edits was set by the first conflict, so this one gives up the edits, takes the file's 6
  // and 4 and clears the flag.
  store_set_reply(state, conflict, file);
  EXPECT_FALSE(state.kept_edits);
  EXPECT_EQ(*state.form, (Form{6, 4}));  // the second time the file wins
  EXPECT_EQ(state.notice->text, "config.toml changed on disk again, so your edits were not written.");

  // A refusal that names a key is stored under that key and leaves no general notice, so the
  // message can stand beside its slider.
  SetReply refused = parse_config_set(2, R"({"error":{"code":"invalid_value","message":"too much","key":"memory_gib"}})");
  store_set_reply(state, refused, std::nullopt);
  EXPECT_EQ(state.errors.at("memory_gib"), "too much");
  EXPECT_FALSE(state.notice);
  // Without a key there is no slider to attach the message to, so it becomes an error notice.
  store_set_reply(state, parse_config_set(2, R"({"error":{"message":"no key"}})"), std::nullopt);
  EXPECT_EQ(state.notice->text, "no key");
  EXPECT_EQ(state.notice->kind, NoticeKind::error);

  // A written save clears the refusals and the notice, and the form takes the values the reply
  // reports, here 3 and 5, not those it held before.
  store_set_reply(state, parse_config_set(0, R"({"values":{"cpus":3,"memory_gib":5}})"), std::nullopt);
  EXPECT_TRUE(state.errors.empty());
  EXPECT_FALSE(state.notice);
  EXPECT_EQ(*state.form, (Form{3, 5}));
}

// An invalid read gives no values to edit, so the single refused key gets a value of its own in
// `fix`.
TEST(PageState, FixSliderOfAnInvalidRead) {
  ResourcesState state;
  GetReply invalid = parse_config_get(
      2, R"({"error":{"code":"config_invalid","message":"cpus is 99","key":"cpus","hash":"h","limits":{"cpus":{"min":2,"max":6}}}})");
  store_get_reply(state, invalid);
  // The choice starts at the minimum from the error's limits, 2, and not at the refused 99.
  EXPECT_EQ(*state.fix, 2);
  apply_edit(state, "cpus", 5);
  store_get_reply(state, invalid);
  EXPECT_EQ(*state.fix, 5);  // the user's choice survives a read with the same outcome
  // With no loaded values to compare with, the change is built from the fix value and the key the
  // error names.
  EXPECT_EQ(pending_change(state), nlohmann::json({{"cpus", 5}}));
  EXPECT_EQ(*expected_hash(state), "h");
  // A different failure carries no key, limits or hash, so both the fix value and the expected
  // hash must go.
  store_get_reply(state, parse_config_get(1, "gone"));
  EXPECT_FALSE(state.fix);
  EXPECT_FALSE(expected_hash(state));
}

// Builds a machine state with just the two members the view reads, phase and reason.
VmState machine(Phase phase, std::optional<Reason> reason = std::nullopt) {
  VmState vm;
  vm.state = phase;
  vm.reason = std::move(reason);
  return vm;
}

TEST(ResourcesView, SlidersNoteAndDisk) {
  i18n::resolve_locale("en-US");
  ResourcesState state;
  // Before the first read there is no card, and the note says that the file is being read.
  SettingsResourcesVM before = build_resources_view(state, machine(Phase::running));
  EXPECT_FALSE(before.card);
  EXPECT_EQ(*before.note, "Reading config.toml…");

  store_get_reply(state, loaded(kTwoToSix));
  SettingsResourcesVM vm = build_resources_view(state, machine(Phase::running));
  ASSERT_TRUE(vm.card);
  EXPECT_EQ(vm.card->cpus.value_text, "4 cores");
  EXPECT_EQ(*vm.card->cpus.max, 6);
  EXPECT_EQ(vm.card->memory.value_text, "8 GB");
  EXPECT_EQ(vm.card->memory.title, "Memory for containers");
  // The disk's size is joined to its unit by a no-break space and reads GiB, unlike the memory
  // slider's "8 GB"; the two texts come from different catalogue entries.
  EXPECT_EQ(vm.card->disk.value_text, "64\u00a0GiB");
  EXPECT_FALSE(vm.note);
  EXPECT_FALSE(vm.dirty);

  struct Case {
    std::int64_t value, min;
    std::optional<std::int64_t> max;
    std::optional<std::string> limits_error;
    std::string value_text;
    std::optional<std::string> unavailable;
  };
  // One case for each branch of build_slider: a usable range, unknown limits with their reason,
  // and a range with a single value. The value -3 also checks that the shown count stops at 0.
  const Case cases[] = {
      {1, 1, 4, std::nullopt, "1 core", std::nullopt},
      {-3, 1, std::nullopt, "no /proc", "0 cores", "This PC's limits are unknown, so this cannot change: no /proc"},
      {4, 4, 4, std::nullopt, "4 cores", "No other value fits this PC"},
  };
  for (const Case& c : cases) {
    ResourceSliderVM slider = build_slider("cpus", c.value, Bounds{c.min, c.max}, c.limits_error, std::nullopt);
    EXPECT_EQ(slider.value_text, c.value_text);
    EXPECT_EQ(slider.unavailable, c.unavailable);
    // The slider carries a maximum exactly when it has no reason to be unavailable.
    EXPECT_EQ(slider.max.has_value(), !c.unavailable);
  }
}

TEST(ResourcesView, FailureProblemFixAndRestart) {
  i18n::resolve_locale("en-US");
  ResourcesState state;
  // Memory is 32 with a maximum of 16, so it can be blamed for the failure. Processors have no
  // maximum here and must stay without an error. "telemetry" has no title and is listed by its
  // key.
  store_get_reply(state, loaded(R"({"values":{"cpus":4,"memory_gib":32},"limits":{"memory_gib":{"min":1,"max":16}},)"
                                R"("restart_required":["cpus","shares","telemetry"]})"));
  // The spaces and the small first letter check the clean-up of the message, which gains a capital
  // and a full stop.
  SettingsResourcesVM vm =
      build_resources_view(state, machine(Phase::failed, Reason{"resources_exceed_host", "  the host has 16 GiB "}));
  EXPECT_EQ(*vm.failure,
            "Containers could not start. The host has 16 GiB. Lower CPUs or memory for containers to fit this PC.");
  EXPECT_EQ(*vm.card->memory.error, "Containers could not start with this value.");
  EXPECT_FALSE(vm.card->cpus.error);
  EXPECT_EQ(vm.restart->titles, (std::vector<std::string>{"CPUs for containers", "Shared folders", "telemetry"}));
  EXPECT_TRUE(vm.restart->action);
  // The refusal of a save replaces the text about the failed start on the same slider.
  state.errors["memory_gib"] = "refused";
  EXPECT_EQ(*build_resources_view(state, machine(Phase::failed, Reason{"resources_exceed_host", "x"})).card->memory.error,
            "refused");
  // The first letter takes two bytes in UTF-8, so capitalising must work on characters. The "!"
  // already ends the sentence and no full stop is added.
  EXPECT_EQ(*build_resources_view(state, machine(Phase::failed, Reason{"config_invalid", "éa!"})).failure,
            "Containers could not start. Éa! Change the value, then start containers.");
  EXPECT_FALSE(build_resources_view(state, machine(Phase::failed, Reason{"other", "x"})).failure);
  // The banner stays while the machine stops, without its action. `restarting` stays false because
  // the banner takes its place.
  SettingsResourcesVM stopping = build_resources_view(state, machine(Phase::stopping));
  EXPECT_FALSE(stopping.restart->action);
  EXPECT_FALSE(stopping.restarting);

  ResourcesState invalid;
  store_get_reply(invalid, parse_config_get(2, R"({"error":{"code":"config_invalid","message":"not a number","key":"memory_gib",)"
                                               R"("hash":"h","limits":{"memory_gib":{"min":1,"max":16}}}})"));
  SettingsResourcesVM fix = build_resources_view(invalid, machine(Phase::stopped));
  EXPECT_FALSE(fix.card);
  EXPECT_EQ(*fix.note, "config.toml is invalid. Fix the problem above to change settings here.");
  EXPECT_EQ(*fix.problem, "config.toml: Memory for containers: not a number");
  EXPECT_EQ(fix.fix->title, "Fix Memory for containers");
  // The fix slider starts at the minimum of the error's limits, since the refused value is not a
  // number.
  EXPECT_EQ(fix.fix->slider.value, 1);

  // This error has neither key nor limits, so there is a problem text and no slider to fix it
  // with.
  ResourcesState missing;
  store_get_reply(missing, parse_config_get(1, R"({"error":{"code":"not_initialized","message":"run init"}})"));
  SettingsResourcesVM none = build_resources_view(missing, machine(Phase::stopped));
  EXPECT_EQ(*none.problem, "Pemrow is not set up yet: run init");
  EXPECT_FALSE(none.fix);
  EXPECT_EQ(*none.note, "config.toml cannot be read; see the problem above.");

  // Members in their order, absent ones as null.
  EXPECT_EQ(json::write_compact(none).substr(0, 60), R"({"restart":null,"restarting":false,"failure":null,"problem":)");
}

}  // namespace
}  // namespace pemrow::settings_resources
