// The shares' views over tables of share lists: folder keys and classification, run notes, the
// shares card's rows and summary, conflict entries and the conflict-copy rule, banners, the sync
// card, and the state's change reports.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/present/share_banners.h"
#include "app-windows/shares/conflict_launch.h"
#include "app-windows/shares/conflicts.h"
#include "app-windows/model/share_folders.h"
#include "app-windows/shares/share_run.h"
#include "app-windows/shares/shares_card.h"
#include "app-windows/model/shares_state.h"
#include "app-windows/present/sync_card.h"
#include "core/json/json.h"

namespace pemrow::shares {
namespace {

namespace fs = std::filesystem;

// The JSON in a test has to parse as a share list, because the result is taken without a check.
// Keys left out keep the defaults of Share, which is why a table row names just the fields its
// case depends on.
std::vector<Share> shares_of(const char* json_text) { return json::read_text<std::vector<Share>>(json_text).value(); }

// Both arguments have three meanings between them and the views tell them apart: an unset `on` is
// a setting not known yet, an unset list means none has been received, and an empty vector is a
// received list with no folders.
SharesState state_with(std::optional<bool> on, std::optional<std::vector<Share>> shares = std::nullopt) {
  SharesState s;
  s.sync_binds = on;
  s.shares = std::move(shares);
  return s;
}

// Network folders cannot be made on a test machine: the probe names them.
FolderProbe probe(std::vector<std::string> network = {}, std::vector<std::string> files = {}) {
  // The lambdas hold their own copies of the lists, since the returned probe outlives the
  // parameters. The match is on exact text, so a listed path must be spelled as the classification
  // passes it, after any trimming or expanding. The first member answers for network folders, the
  // second for files.
  return {[network](const std::string& p) { return std::find(network.begin(), network.end(), p) != network.end(); },
          [files](const std::string& p) { return std::find(files.begin(), files.end(), p) != files.end(); }};
}

// Folds the three alternatives of the result into one text, so a table row can state its whole
// expectation as a string. A mirrored folder prints the path of the share it matched, spelled as
// the list has it, or "-" when no share matched.
std::string describe_sync(const BindSync& sync) {
  if (std::holds_alternative<Unkeyed>(sync)) return "unkeyed";
  if (const Mirrored* m = std::get_if<Mirrored>(&sync)) return m->share ? "mirrored " + m->share->path : "mirrored -";
  // Indexed by the number of the reason, so the order here must follow the order of the
  // enumerators. A reason added or moved there without the same change here prints a wrong name or
  // reads past the end of the array.
  const char* names[] = {"bind", "off", "network", "opt_out", "file", "git"};
  return std::string("plain ") + names[static_cast<int>(std::get<Plain>(sync).reason)];
}

// The state in which the views show live results. Tests of an engine that is not ready use a
// default VmState instead, and the banner test clears `live` on its own, because that alone is
// enough to drop every banner.
VmState ready_vm() {
  VmState vm;
  vm.state = Phase::running;
  vm.api_ready = true;
  vm.live = true;
  return vm;
}

// The key is a matter of text alone: it must begin with a slash, trailing slashes go except for
// the root's own, and nothing else changes. "///" therefore becomes "/", while "/a//b" stays as it
// is.
TEST(FolderKey, AbsolutePosixPathsWithoutTrailingSlashes) {
  struct Case { const char* path; std::optional<std::string> key; };
  for (const Case& c : std::vector<Case>{
           {"/home/me/src/", "/home/me/src"},
           {"/home/me/src", "/home/me/src"},
           {"/", "/"},
           {"///", "/"},
           {"/Work/App", "/Work/App"},        // case kept: App and app are two folders
           {"/a//b", "/a//b"},                // not merged
           {"/a/./b/..", "/a/./b/.."},        // not resolved
           {"/back\\slash\\", "/back\\slash\\"},  // an ordinary byte
           {"", std::nullopt},
           {"src/app", std::nullopt},
           {"~/src", std::nullopt},
           {"data", std::nullopt},
       }) {
    EXPECT_EQ(folder_key(c.path), c.key) << c.path;
  }
  // Folders are compared by key. The last check holds two identical texts and still expects false:
  // "rel" has no key, and two missing keys do not make one folder.
  EXPECT_TRUE(same_folder("/w/app/", "/w/app"));
  EXPECT_FALSE(same_folder("/w/App", "/w/app"));
  EXPECT_FALSE(same_folder("rel", "rel"));
}

// The first rule that matches decides: no key, then network, then file, and only then the setting.
// The file row shows why the order matters, since it is opted out with the setting off and still
// has to say "file".
TEST(ClassifyBindSource, RulesApplyInOrder) {
  // The share is listed with a trailing slash while the sources come without one, so the match has
  // to go through the folder key. The expected "mirrored /work/app/" keeps the slash because the
  // share itself is returned, not its key.
  auto shares = shares_of(R"([{"Path":"/work/app/"}])");
  const auto net = probe({"/mnt/nfs/app"}, {"/work/config.json"});
  struct Case { const char* source; bool opted_out; SharesState state; std::string want; };
  for (const Case& c : std::vector<Case>{
           {"data", false, state_with(true, shares), "unkeyed"},
           {"", false, state_with(true, shares), "unkeyed"},
           {"/mnt/nfs/app", false, state_with(false), "plain network"},  // network even while off
           {"/work/config.json", true, state_with(false), "plain file"},  // a file is never off or opted out
           {"/work/app", false, state_with(std::nullopt, shares), "plain bind"},
           {"/work/app", false, state_with(false, shares), "plain off"},
           {"/work/app", true, state_with(true, shares), "plain opt_out"},
           {"/repo/.GIT/hooks", false, state_with(true), "plain git"},
           {"/repo/.git", false, state_with(true), "plain git"},
           {"/repo/.github", false, state_with(true), "mirrored -"},
           {"/repo/x.git", false, state_with(true), "mirrored -"},
           {"/work/app", false, state_with(true, shares), "mirrored /work/app/"},
           {"/work/app/sub", false, state_with(true, shares), "mirrored -"},  // equal keys, not nested
           {"/work/app", false, state_with(true), "mirrored -"},               // no list yet
       }) {
    EXPECT_EQ(describe_sync(classify_bind_source(c.source, c.opted_out, c.state, net)), c.want) << c.source;
  }
}

// No probe is passed here, so the default one looks at the disk. A link is judged by what it
// points to, and a path that does not exist yet counts as a folder to be mirrored. The process id
// in the directory name keeps parallel runs apart.
TEST(ClassifyBindSource, RealFilesAndFolders) {
  fs::path dir = fs::temp_directory_path() / ("shares-classify-" + std::to_string(getpid()));
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file.txt") << "x";
  fs::create_symlink(dir / "file.txt", dir / "link");
  auto on = state_with(true);
  EXPECT_EQ(describe_sync(classify_bind_source((dir / "file.txt").string(), false, on)), "plain file");
  EXPECT_EQ(describe_sync(classify_bind_source((dir / "link").string(), false, on)), "plain file");
  EXPECT_EQ(describe_sync(classify_bind_source((dir / "folder").string(), false, on)), "mirrored -");
  EXPECT_EQ(describe_sync(classify_bind_source((dir / "not-yet").string(), false, on)), "mirrored -");
  fs::remove_all(dir);
}

// Only a lone "~" or a leading "~/" stands for the home folder. "~bob/src" comes back unchanged,
// and so does "~/src" when no home is known, which leaves a text without a folder key for the
// callers to deal with.
TEST(PathTexts, HomeJoinsAndLeaves) {
  const std::optional<std::string> home = "/home/me";
  EXPECT_EQ(expand_home("~", home), "/home/me");
  EXPECT_EQ(expand_home("~/src", home), "/home/me/src");
  EXPECT_EQ(expand_home("~bob/src", home), "~bob/src");
  EXPECT_EQ(expand_home("~/src", std::nullopt), "~/src");

  // A relative path is joined to the share with a single slash, whether or not the share ends in
  // one, and an absolute path passes through as it is. A relative path with an empty, "." or ".."
  // part is refused whole instead of being tidied, so "a/../../x" cannot lead out of the share.
  struct Join { const char* reported; std::optional<std::string> want; };
  for (const Join& c : std::vector<Join>{{"src/a.txt", "/work/src/a.txt"},
                                         {"a:b", "/work/a:b"},
                                         {"/other/f", "/other/f"},
                                         {"../x", std::nullopt},
                                         {"a/../../x", std::nullopt},
                                         {"a//b", std::nullopt},
                                         {"a/", std::nullopt},
                                         {"./a", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(join_share_path("/work/", c.reported), c.want) << c.reported;
  }
  // Trailing slashes and a final "." are skipped to find the name. Where no name can be given, as
  // for the root or a path ending in "..", the whole text is returned, so a label is not left
  // blank.
  EXPECT_EQ(path_leaf_text("/a/b/"), "b");
  EXPECT_EQ(path_leaf_text("/a/b/."), "b");
  EXPECT_EQ(path_leaf_text("/"), "/");
  EXPECT_EQ(path_leaf_text("/a/.."), "/a/..");
}

TEST(SharesRun, NotesPerSourceAndThePollingOffer) {
  const std::optional<std::string> home = "/home/me";
  const auto net = probe({"/mnt/share"}, {"/etc/hosts"});
  // Notes line up with the sources by position, so "data", which has no folder key, leaves an
  // empty slot instead of shortening the list. The first source also shows that blanks are trimmed
  // before "~" is expanded.
  auto on = shares_run({" ~/src ", "data", "/proj/.git"}, state_with(true), home, net);
  ASSERT_EQ(on.notes.size(), 3u);
  EXPECT_EQ(on.notes[0]->text, i18n::translate("windows.sync.runMirrored"));
  EXPECT_TRUE(on.notes[0]->mirrored);
  EXPECT_FALSE(on.notes[1]);
  EXPECT_EQ(on.notes[2]->text, i18n::translate("windows.sync.plainGit"));
  EXPECT_FALSE(on.polling);
  EXPECT_EQ(on.title, "Use polling for file changes");

  // With the setting off the Git folder gets the same note as the ordinary one: "off" is decided
  // before the Git rule is reached. Either way edits are not mirrored, so polling is offered.
  auto off = shares_run({"~/src", "/proj/.git"}, state_with(false), home, net);
  EXPECT_EQ(off.notes[0]->text, i18n::translate("windows.sync.plainOff"));
  EXPECT_EQ(off.notes[1]->text, i18n::translate("windows.sync.plainOff"));
  EXPECT_TRUE(off.polling);

  // Files and Git folders alone are no reason to offer polling, although neither is mirrored. A
  // network folder is, even with the setting on.
  EXPECT_FALSE(shares_run({"/etc/hosts", "/a/.git"}, state_with(true), home, net).polling);
  EXPECT_TRUE(shares_run({"/mnt/share"}, state_with(true), home, net).polling);
  auto unexpanded = shares_run({"~/src"}, state_with(true), std::nullopt, net);
  EXPECT_FALSE(unexpanded.notes[0]);
  // Fixes the field names and their order in the JSON the pages receive. The translated text is
  // spliced in raw, so this comparison holds only while that text has no character JSON would
  // escape.
  EXPECT_EQ(json::write_compact(shares_run({}, state_with(true), home, net)),
            R"({"notes":[],"polling":false,"title":"Use polling for file changes","detail":")" +
                i18n::translate("windows.sync.pollingDetail") + "\"}");
}

// The value of update tells whether the state differs after the callback, and that is what the
// checks read. The steps build on one store, so each expectation depends on the ones before it and
// they cannot be reordered.
TEST(SharesState, ChangesAreReportedOnlyWhenReal) {
  SharesStore store;
  auto list = shares_of(R"([{"Path":"/a","Writeback":{"Pending":1},"Sync":{"Containers":["/web"]}}])");
  EXPECT_FALSE(store.update([](SharesState& s) { mark_stale(s); }));  // no list held: not stale
  EXPECT_TRUE(store.update([&](SharesState& s) { replace_shares(s, list); }));
  EXPECT_FALSE(store.update([&](SharesState& s) { replace_shares(s, list); }));
  auto changed = list;
  changed[0].writeback.pending = 2;
  EXPECT_TRUE(store.update([&](SharesState& s) { replace_shares(s, changed); }));
  // A change deep in the sync part has to count as well: the counters are the same as in the list
  // held, and only a container name differs. A comparison that skipped nested fields would fail
  // here.
  changed[0].sync->containers[0] = "/db";
  EXPECT_TRUE(store.update([&](SharesState& s) { replace_shares(s, changed); }));
  EXPECT_TRUE(store.update([](SharesState& s) { mark_stale(s); }));
  EXPECT_TRUE(store.snapshot().stale);
  EXPECT_FALSE(store.update([](SharesState& s) { mark_stale(s); }));
  EXPECT_TRUE(store.update([&](SharesState& s) { replace_shares(s, {}); }));  // empty, not none
  EXPECT_TRUE(store.snapshot().shares && store.snapshot().shares->empty());
  // Unlike the empty list just before, this drops the list altogether. The views treat the two
  // differently: an empty list gives a card with "0 folders", a missing one does not.
  EXPECT_TRUE(store.update([](SharesState& s) { mark_unsupported(s); }));
  EXPECT_FALSE(store.snapshot().shares);

  // Only a JSON boolean at values.sync_binds is an answer. A number, a string, a null, the key at
  // the wrong level or a reply that is not an object all leave the setting unknown, which is not
  // the same as off.
  for (const char* reply : {R"({})", R"({"values":{"sync_binds":1}})", R"({"values":{"sync_binds":"true"}})",
                            R"({"values":{"sync_binds":null}})", R"({"sync_binds":true})", R"([])"}) {
    EXPECT_FALSE(sync_binds_of(nlohmann::json::parse(reply))) << reply;
  }
  // The comparison also fails for an empty optional, so this tells a known "off" apart from
  // "unknown", which a plain EXPECT_FALSE would not do.
  EXPECT_EQ(sync_binds_of(nlohmann::json::parse(R"({"values":{"sync_binds":false}})")), false);
}

// The key is the first of Sync.Id, Id and Path that is present. It is escaped as a single path
// segment, so a slash in a folder path becomes %2F and does not split the route.
TEST(SharesState, ConflictsPathUsesTheShareKey) {
  auto list = shares_of(R"([{"Id":"own","Path":"/p","Sync":{"Id":"sync:1"}},{"Id":"own","Path":"/p","Sync":{}},
                            {"Path":"/home/me/my app"}])");
  EXPECT_EQ(conflicts_path(list[0]), "/pemrow/shares/sync%3A1/conflicts");
  EXPECT_EQ(conflicts_path(list[1]), "/pemrow/shares/own/conflicts");
  EXPECT_EQ(conflicts_path(list[2]), "/pemrow/shares/%2Fhome%2Fme%2Fmy%20app/conflicts");
}

// A failed state outranks the rest: "/w/fail" has two conflicts, yet its badge is "Not mirrored".
// Failed writebacks and a lost relay with an error only lower the role, and a lost relay without
// an error reads as connecting. States are matched by exact case, so "/w/caps" counts as mirrored.
TEST(SharesCard, RowsByStateAndTheSummaryLine) {
  auto list = shares_of(R"([
    {"Path":"/w/ok"},
    {"Path":"/w/fail","State":"failed","Error":"  disk full  ","Writeback":{"Conflicts":2}},
    {"Path":"/w/copy","Sync":{"Files":1234,"Bytes":5242880,"InitialDone":false}},
    {"Path":"/w/wb","Writeback":{"Failed":3}},
    {"Path":"/w/wberr","Writeback":{"Failed":1,"Error":"EACCES"}},
    {"Path":"/w/relay","Relay":"disconnected","RelayError":"gone"},
    {"Path":"/w/connecting","Relay":"disconnected"},
    {"Path":"/w/caps","Relay":"Disconnected","State":"FAILED"},
    {"Path":"/w/relayerr","RelayError":"flaky","Writeback":{"Conflicts":1}}])");
  auto card = build_shares_card(ready_vm(), state_with(true, list), {}).value();
  struct Want { const char* state; StateRole role; std::string detail; std::optional<std::string> badge; };
  const std::vector<Want> want = {
      {"mirrored", StateRole::running, i18n::translate("windows.sync.mirrored"), std::nullopt},
      {"failed", StateRole::unhealthy, "Disk full.", "Not mirrored"},
      {"copying", StateRole::partial, "Copying to containers · 1234 files, 5 MB so far", std::nullopt},
      {"mirrored", StateRole::partial, i18n::translate("machine.doctorChecks.changesHaventReachedTheMac"), std::nullopt},
      {"mirrored", StateRole::partial, i18n::translate_with_args("windows.sync.writebackFailing", {"EACCES"}), std::nullopt},
      {"mirrored", StateRole::partial, i18n::translate_with_args("windows.sync.notReaching", {"gone"}), std::nullopt},
      {"mirrored", StateRole::running, i18n::translate("windows.sync.connecting"), std::nullopt},
      {"mirrored", StateRole::running, i18n::translate("windows.sync.mirrored"), std::nullopt},
      {"mirrored", StateRole::partial, i18n::translate("windows.sync.mirrored"), "1 conflict"},
  };
  // Must stop the test when it fails, because the loop below indexes the rows by the length of
  // `want`.
  ASSERT_EQ(card.rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(card.rows[i].state, want[i].state) << i;
    EXPECT_EQ(card.rows[i].role, want[i].role) << i;
    EXPECT_EQ(card.rows[i].detail, want[i].detail) << i;
    EXPECT_EQ(card.rows[i].badge, want[i].badge) << i;
  }
  EXPECT_EQ(card.rows[3].tooltip, "Waiting for Windows: 0 · failing: 3 · conflict copies: 0");
  // Once a row has failed, the summary counts the failed rows and no longer names the number of
  // folders. Only "/w/fail" counts; "FAILED" in capitals does not.
  EXPECT_EQ(card.meta, "1 not mirrored");
  EXPECT_FALSE(card.empty);

  // The engine not ready: every row stopped without a badge, even a failed one with conflicts.
  VmState stopped;
  auto idle = build_shares_card(stopped, state_with(true, list), {}).value();
  for (const FolderRowVM& row : idle.rows) {
    EXPECT_EQ(row.state, "stopped");
    EXPECT_FALSE(row.badge);
    EXPECT_FALSE(row.stale);
  }
  EXPECT_EQ(idle.meta, "9 folders · mirrored while Container Services run");  // no row is "failed" then

  SharesState stale = state_with(true, shares_of(R"([{"Path":"/w/ok"}])"));
  // Stale data changes the summary and marks the row, but only while the engine is ready. With the
  // engine stopped the last check expects no mark on the same list.
  stale.stale = true;
  auto last_known = build_shares_card(ready_vm(), stale, {}).value();
  EXPECT_EQ(last_known.meta, i18n::translate("machine.machinePresenter.lastKnownStatesTheEngineIsNotAnswering"));
  EXPECT_TRUE(last_known.rows[0].stale);
  EXPECT_FALSE(build_shares_card(stopped, stale, {})->rows[0].stale);
}

TEST(SharesCard, EmptyAndOffStates) {
  // No card is built when neither the setting nor a list is known. Either one is enough: the
  // setting off gives a card without a list, and a list of one folder gives a card while the
  // setting is unknown.
  EXPECT_FALSE(build_shares_card(ready_vm(), state_with(std::nullopt), {}));
  auto off = build_shares_card(ready_vm(), state_with(false), {}).value();
  EXPECT_EQ(off.meta, i18n::translate("windows.sync.off"));
  EXPECT_EQ(off.empty, i18n::translate("windows.sync.emptyOff"));
  auto none = build_shares_card(ready_vm(), state_with(true, std::vector<Share>{}), {}).value();
  EXPECT_EQ(none.meta, "0 folders · edits reach containers and Windows in milliseconds");
  EXPECT_EQ(none.empty, i18n::translate("windows.sync.empty"));
  auto unknown_setting = build_shares_card(VmState{}, state_with(std::nullopt, shares_of(R"([{"Path":"/a"}])")), {});
  EXPECT_EQ(unknown_setting->meta, "1 folder · mirrored while Container Services run");
}

// The text is trimmed, its first letter raised and a full stop added unless it already ends a
// sentence. U+3000 is a wide space, so the text that holds only blanks gets the same stock
// sentence as no error at all.
TEST(SharesCard, FailureSentences) {
  EXPECT_EQ(failure_sentence("  disk full  "), "Disk full.");
  EXPECT_EQ(failure_sentence("Access denied!"), "Access denied!");
  EXPECT_EQ(failure_sentence("why?"), "Why?");
  EXPECT_EQ(failure_sentence("ßtraße"), "SStraße.");  // the full mapping may give two letters
  EXPECT_EQ(failure_sentence("\u3000 "), i18n::translate("machine.machinePresenter.notAvailableOnTheMac"));
  EXPECT_EQ(failure_sentence(std::nullopt), i18n::translate("machine.machinePresenter.notAvailableOnTheMac"));
}

TEST(SharesCard, GitNoteWithTheHintOfTheDevContainerThatBindsTheFolder) {
  auto list = shares_of(R"([{"Path":"/w/app","Sync":{"InitialDone":true,"Git":"windows","Containers":["/web","/dev"]}},
                            {"Path":"/w/lib","Sync":{"InitialDone":true,"Git":"Windows"}},
                            {"Path":"/w/bad","State":"failed","Sync":{"Git":"windows"}}])");
  // Containers are listed with a leading slash and dev containers without, so "/dev" has to match
  // "dev"; "other" binds nothing here and is passed over. The second share gets no note because
  // "Windows" is not the exact value, the third because it failed.
  auto card = build_shares_card(ready_vm(), state_with(true, list), {{"other", Devcontainer::image}, {"dev", Devcontainer::compose}});
  const auto& git = card->rows[0].git.value();
  EXPECT_EQ(git.repository, "/w/app");
  EXPECT_EQ(git.devcontainer->kind, Devcontainer::compose);
  EXPECT_EQ(git.devcontainer->snippet, "labels:\n  pemrow.sync: \"false\"");
  EXPECT_FALSE(card->rows[1].git);
  EXPECT_FALSE(card->rows[2].git);
}

TEST(Conflicts, EntriesFromTheSupervisorsList) {
  auto reply = nlohmann::json::parse(R"(["src/a.pemrow-conflict-1.txt", {"Copy":"b.txt","At":"2026-01-02T03:04:05Z"},
      {"Path":"/abs"}, 7, {"Copy":null,"Path":"c.txt"}, {"Path":"d.txt","Time":5,"At":"then"}, "../escape", "a//b"])");
  auto rows = conflict_rows("/work", reply);
  // Four of the eight entries are left out: the number, the one whose Copy is null, "../escape"
  // and "a//b". A null Copy does not fall back to Path, so c.txt is missing, while a Time that is
  // not a string gives way to At, as in the last row.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(json::write_compact(rows[0]),
            R"({"path":"/work/src/a.pemrow-conflict-1.txt","name":"a.pemrow-conflict-1.txt","folder":"./src","at":null})");
  EXPECT_EQ(json::write_compact(rows[1]), R"({"path":"/work/b.txt","name":"b.txt","folder":".","at":"2026-01-02T03:04:05Z"})");
  EXPECT_EQ(rows[2].path, "/abs");
  // The folder is shown relative to the share, "." for its top and "./src" below it. A copy
  // outside the share has no such form, so its real folder is shown.
  EXPECT_EQ(rows[2].folder, "/");
  EXPECT_EQ(rows[3].at, "then");
  EXPECT_TRUE(conflict_rows("/work", nlohmann::json::object()).empty());
  EXPECT_EQ(conflict_copy_row("/work/", {"/work/src/lib/x.pemrow-conflict-2.js", std::nullopt}).folder, "./src/lib");
}

// A path counts only if it is absolute, has no "." or ".." part, lies below a held share and
// carries the marker in any letter case. The share is matched by whole path parts, which is what
// keeps "/workshop" out of "/work".
TEST(Conflicts, OnlyCopiesStrictlyInsideAShareCount) {
  auto held = state_with(true, shares_of(R"([{"Path":"/work/"}])"));
  struct Case { const char* path; bool copy; };
  for (const Case& c : std::vector<Case>{
           {"/work/SRC/X.PEMROW-CONFLICT-2.js", true},
           {"/work/a.pemrow-conflict-1.txt", true},
           {"/other/a.pemrow-conflict-1.txt", false},          // no share covers it
           {"/work", false},                                   // the share's own folder
           {"/work/../etc/a.pemrow-conflict-1.txt", false},    // a ".." part
           {"/work/./a.pemrow-conflict-1.txt", false},         // a "." part
           {"/work/plain.txt", false},                         // no marker
           {"work/a.pemrow-conflict-1.txt", false},            // not absolute
           {"/workshop/a.pemrow-conflict-1.txt", false},       // a sibling with the same beginning
       }) {
    EXPECT_EQ(is_conflict_copy(c.path, held), c.copy) << c.path;
  }
  EXPECT_FALSE(is_conflict_copy("/work/a.pemrow-conflict-1.txt", state_with(true)));  // no list held
}

// Only the command line is built and compared; nothing is started. A file must be a regular one,
// not a link, without a run bit for anyone, and with an ending that is not among the runnable
// types, in any letter case.
TEST(ConflictLaunch, OnlyPlainFilesOfHarmlessTypesAreOpened) {
  fs::path dir = fs::temp_directory_path() / ("shares-launch-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto make = [&](const std::string& name, mode_t mode) {
    fs::path p = dir / name;
    std::ofstream(p) << "echo hi\n";
    // Set after the file is written, because the mode of a new file is cut down by the umask. The
    // rows with 0645 and 0744 need exactly those run bits.
    chmod(p.c_str(), mode);
    return p.string();
  };
  const std::string text = make("notes.pemrow-conflict-1.txt", 0644);
  struct Case { std::string path; bool opened; };
  std::vector<Case> cases = {
      {text, true},
      {make("run.pemrow-conflict-1.sh", 0644), false},
      {make("tool.pemrow-conflict-1.EXE", 0644), false},
      {make("app.pemrow-conflict-1.Desktop", 0644), false},
      {make("lib.pemrow-conflict-1.js", 0644), false},
      {make("data.pemrow-conflict-1.csv", 0645), false},  // a run bit for anyone
      {make("data.pemrow-conflict-2.csv", 0744), false},
      {(dir / "missing.pemrow-conflict-1.txt").string(), false},
  };
  // The link points to the file that the first row expects to open, so it can be refused only for
  // being a link.
  fs::create_symlink(text, dir / "link.pemrow-conflict-1.txt");
  cases.push_back({(dir / "link.pemrow-conflict-1.txt").string(), false});
  // A plain blocking open for reading waits until a pipe has a writer, and this one has none. The
  // kind of file has to be settled without such an open, or the test would hang here.
  mkfifo((dir / "pipe.pemrow-conflict-1.txt").c_str(), 0644);
  cases.push_back({(dir / "pipe.pemrow-conflict-1.txt").string(), false});
  for (const Case& c : cases) {
    auto argv = conflict_open_argv(c.path);
    EXPECT_EQ(argv.has_value(), c.opened) << c.path;
    if (argv) {
      EXPECT_EQ(*argv, (std::vector<std::string>{"xdg-open", c.path}));
    }
  }
  fs::remove_all(dir);
}

// Slashes stay and other special characters are escaped, since "#" and "?" would otherwise end the
// path in a URI. A percent sign is escaped too: "%41" in a file name becomes "%2541" and is not
// read back as "A".
TEST(ConflictLaunch, RevealNamesTheFileAsAnEscapedUri) {
  EXPECT_EQ(file_uri("/w/a b.txt"), "file:///w/a%20b.txt");
  EXPECT_EQ(file_uri("/w/it's \"x\"#1?.txt"), "file:///w/it%27s%20%22x%22%231%3F.txt");
  EXPECT_EQ(file_uri("/w/%41"), "file:///w/%2541");
}

// Banners are grouped by kind: failed, writeback, large folder, conflicts, progress, with warnings
// ahead of shares within a kind. The failed share "/w/a/" adds nothing because a warning already
// names that folder, while two equal warnings give two banners. "/w/e" has failed, so its file
// count gives no copying banner.
TEST(ShareBanners, FromWarningsAndShares) {
  VmState vm = ready_vm();
  vm.warnings = {{"sync_failed", "", "/w/a"}, {"sync_failed", "", "/w/a"}, {"sync_large_folder", "", std::nullopt},
                 {"share_writeback_failing", "", std::nullopt}, {"other", "", "/w/z"}};
  auto list = shares_of(R"([{"Path":"/w/a/","State":"failed"},{"Path":"/w/b","State":"failed","Writeback":{"Failed":1}},
      {"Path":"/w/c","Writeback":{"Conflicts":2}},{"Path":"/w/d","Sync":{"Files":3,"Bytes":1023}},
      {"Path":"/w/e","State":"failed","Sync":{"Files":3}}])");
  auto banners = build_share_banners(vm, list);
  std::vector<std::string> texts;
  for (const BannerVM& b : banners) {
    EXPECT_EQ(b.severity, Severity::warning);
    // The action's title is joined to the text so that one comparison checks the wording, the
    // order and the buttons together. Copying is the one banner here without an action.
    texts.push_back(b.text + (b.action ? " [" + b.action->title + "]" : ""));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "/w/a could not be mirrored for hot reload. [Troubleshoot]",
                       "/w/a could not be mirrored for hot reload. [Troubleshoot]",
                       "/w/b could not be mirrored for hot reload. [Troubleshoot]",
                       "/w/e could not be mirrored for hot reload. [Troubleshoot]",
                       i18n::translate("machine.doctorChecks.changesHaventReachedTheMac") + " [Troubleshoot]",
                       "Changes containers made in /w/b haven't reached Windows. [Troubleshoot]",
                       i18n::translate("windows.sync.largeBannerAny") + " [Troubleshoot]",
                       "/w/c has 2 conflict copies: Windows kept its versions and the container's are beside them. [Show Conflicts]",
                       "Copying /w/d to containers for hot reload: 3 files, 1023 bytes so far.",
                   }));
  vm.live = false;
  EXPECT_TRUE(build_share_banners(vm, list).empty());
}

// A missing key is treated as a folder of its own here, unlike in same_folder. The warning without
// a path therefore covers the failed shares "data" and "", and the one for "relative/dir" covers
// the failed writeback of "data". "/w/b" has a key and keeps its own banner.
TEST(ShareBanners, AWarningWithoutAPathAndAShareWithoutAKeyAreOneFolder) {
  VmState vm = ready_vm();
  vm.warnings = {{"sync_failed", "", std::nullopt}, {"share_writeback_failing", "", "relative/dir"}};
  // Neither share path has a folder key; each kind gets one banner, not one a folder text.
  auto list = shares_of(R"([{"Path":"data","State":"failed","Writeback":{"Failed":1}},
      {"Path":"","State":"failed"},{"Path":"/w/b","State":"failed"}])");
  std::vector<std::string> texts;
  for (const BannerVM& b : build_share_banners(vm, list)) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       i18n::translate("windows.sync.failedBannerAny"),
                       "/w/b could not be mirrored for hot reload.",
                       "Changes containers made in relative/dir haven't reached Windows.",
                   }));
}

// Units step by 1024: 1023 is still bytes, and 5242880 / 1048576 gives 5 MB. Bytes to megabytes
// are shown whole, gigabytes and up with one decimal. The shifts need the 64-bit type, as 3 << 30
// does not fit an int.
TEST(ShareBanners, ProgressUnits) {
  struct Case { uint64_t bytes; std::string text; };
  for (const Case& c : std::vector<Case>{{1023, "1023 bytes"}, {1024, "1 KB"}, {5242880, "5 MB"},
                                         {uint64_t{3} << 30, "3.0 GB"}, {uint64_t{1} << 40, "1.0 TB"}}) {
    Share share;
    share.sync = Progress{};
    share.sync->bytes = c.bytes;
    EXPECT_EQ(format_share_progress(share).second, c.text) << c.bytes;
  }
  EXPECT_EQ(format_share_progress(Share{}), (std::pair<std::string, std::string>{"0", "0 bytes"}));
}

// The order of the mounts is kept, because the card's lines are matched to them by index. An empty
// source leaves the field unset, and with no project set the container counts as one not made by
// Compose.
ContainerModel container_with(std::vector<std::pair<std::string, std::string>> mounts) {
  ContainerModel m;
  m.id = "c1";
  for (auto& [type, source] : mounts) {
    Mount mount;
    mount.type = type;
    if (!source.empty()) mount.source = source;
    m.mounts.push_back(mount);
  }
  return m;
}

// Both arguments are JSON text pasted in as it stands, so a test can also pass values of the wrong
// type, such as a number among the variables or a bare false as a label.
nlohmann::json inspect_with(const char* labels, const char* env) {
  return nlohmann::json::parse(std::string(R"({"Config":{"Labels":)") + labels + R"(,"Env":)" + env + "}}");
}

// There is one line per mount, at the same index. The volume and the relative source leave empty
// slots, printed as "-" below. "/w/new" is absent from the list and so reads as waiting, with the
// stopped role.
TEST(SyncCard, LinesPerMountAndThePollingOffer) {
  auto list = shares_of(R"([{"Path":"/w/app","Sync":{"InitialDone":true,"Git":"windows","Repository":"/w"}},
      {"Path":"/w/fail","State":"failed"},{"Path":"/w/copy","Sync":{"InitialDone":false}},{"Path":"/w/wb","Writeback":{"Failed":1}}])");
  auto m = container_with({{"bind", "/w/app"}, {"volume", "/var/lib/x"}, {"bind", "/w/fail"}, {"bind", "/w/copy"},
                           {"bind", "/w/wb"}, {"bind", "/w/new"}, {"bind", "rel"}});
  auto inspect = inspect_with("{}", "[]");
  auto card = sync_card(m, &inspect, state_with(true, list), probe()).value();
  std::vector<std::string> lines;
  for (const auto& line : card.lines) lines.push_back(line ? line->detail : "-");
  EXPECT_EQ(lines, (std::vector<std::string>{i18n::translate("windows.sync.mountMirrored"), "-",
                                             i18n::translate("windows.sync.notMirrored"),
                                             i18n::translate("windows.sync.copyingTitle"),
                                             i18n::translate("machine.doctorChecks.changesHaventReachedTheMac"),
                                             i18n::translate("windows.sync.mountWaiting"), "-"}));
  EXPECT_EQ(card.lines[0]->label, "Mirrored for hot reload");
  EXPECT_EQ(card.lines[5]->role, StateRole::stopped);
  EXPECT_FALSE(card.polling);  // nothing plain
  EXPECT_EQ(card.git->repository, "/w");

  // Unknown setting: no line for the bind, but the offer; a Compose container copies lines.
  auto unknown = sync_card(m, &inspect, state_with(std::nullopt), probe()).value();
  EXPECT_FALSE(unknown.lines[0]);
  EXPECT_EQ(unknown.polling->action, "recreate");
  m.project = "shop";
  EXPECT_EQ(sync_card(m, &inspect, state_with(false), probe())->polling->action, "compose");
  EXPECT_FALSE(sync_card(m, nullptr, state_with(false), probe())->polling);  // no inspect, no offer

  // Polling counts as on when all four variables are present, whatever their values: one has no
  // "=", another is set to 0. With only three of them the offer stays, and the number in that list
  // is passed over.
  auto all_four = inspect_with("{}", R"(["CHOKIDAR_USEPOLLING","WATCHPACK_POLLING=0","WATCHFILES_FORCE_POLLING=1","DOTNET_USE_POLLING_FILE_WATCHER=x"])");
  auto on = sync_card(m, &all_four, state_with(false), probe())->polling.value();
  EXPECT_TRUE(on.on);
  EXPECT_FALSE(on.action);
  EXPECT_EQ(on.text, "Uses polling for file changes.");
  auto three = inspect_with("{}", R"(["CHOKIDAR_USEPOLLING=1","WATCHPACK_POLLING=1","WATCHFILES_FORCE_POLLING=1",7])");
  EXPECT_FALSE(sync_card(m, &three, state_with(false), probe())->polling->on);

  // Files and Git folders alone give no offer; volumes and Linux paths alone give no card.
  auto files = sync_card(container_with({{"bind", "/etc/hosts"}, {"bind", "/r/.git"}}), &inspect, state_with(true), probe({}, {"/etc/hosts"}));
  EXPECT_FALSE(files->polling);
  EXPECT_FALSE(files->lines[0]);
  EXPECT_EQ(files->lines[1]->detail, i18n::translate("windows.sync.plainGit"));
  EXPECT_FALSE(sync_card(container_with({{"volume", "data"}, {"bind", "rel"}}), &inspect, state_with(true), probe()));
}

// Only the strings "0" and "false" opt out, the latter in any letter case. Nothing is trimmed, so
// "false " does not count, and the last row is a JSON boolean, not a string.
TEST(SyncCard, OptOutLabel) {
  for (auto [value, out] : std::vector<std::pair<const char*, bool>>{
           {R"("0")", true}, {R"("false")", true}, {R"("FaLsE")", true}, {R"("no")", false}, {R"("off")", false},
           {R"("1")", false}, {R"("")", false}, {R"("false ")", false}, {"false", false}}) {
    auto inspect = inspect_with((std::string(R"({"pemrow.sync":)") + value + "}").c_str(), "[]");
    EXPECT_EQ(opted_out_of_mirroring(&inspect), out) << value;
  }
  EXPECT_FALSE(opted_out_of_mirroring(nullptr));
  auto opted = inspect_with(R"({"pemrow.sync":"false"})", "[]");
  // The setting is on and the source is an ordinary folder, so the label alone decides the line.
  // The folder is then a plain bind, which brings the polling offer, as "recreate" because the
  // container has no project.
  auto card = sync_card(container_with({{"bind", "/w/app"}}), &opted, state_with(true), probe()).value();
  EXPECT_EQ(card.lines[0]->detail, i18n::translate("windows.sync.plainOptOut"));
  EXPECT_EQ(card.polling->action, "recreate");
}

}  // namespace
}  // namespace pemrow::shares
