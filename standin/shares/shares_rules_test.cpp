// Which binds are mirrored, the create body that binds the copies, the names conflict copies get,
// and the share routes' paths.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/sync/proto/codec.h"
#include "standin/shares/conflict_copy.h"
#include "standin/shares/mirror_rules.h"
#include "standin/shares/share_mirrors.h"
#include "standin/shares/share_routes.h"
#include "tests/test_env/eventually.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;

// The marker goes before the last extension only, so archive.tar.gz ends in .gz. A name without a
// dot, or with just a leading one as in .env, gets it at the end. Attempt 1 adds no number;
// attempt 3 adds -3.
TEST(ConflictCopy, TheNameKeepsTheExtensionLast) {
  struct Case {
    const char* name;
    int attempt;
    const char* copy;
  } cases[] = {
      {"notes.txt", 1, "notes.pemrow-conflict-20261217T203000Z.txt"},
      {"archive.tar.gz", 1, "archive.tar.pemrow-conflict-20261217T203000Z.gz"},
      {"Makefile", 1, "Makefile.pemrow-conflict-20261217T203000Z"},
      {".env", 1, ".env.pemrow-conflict-20261217T203000Z"},
      {".eslintrc.json", 1, ".eslintrc.pemrow-conflict-20261217T203000Z.json"},
      {"notes.txt", 3, "notes.pemrow-conflict-20261217T203000Z-3.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_copy_name(c.name, "20261217T203000Z", c.attempt), c.copy) << c.name;
  // A long name is shortened before the marker, never inside a character, so that the copy's
  // name fits a file system's 255 bytes; the extension stays when it fits.
  std::string long_stem;
  // 120 characters make 240 bytes. The marker with -1000 takes 38 and .txt 4, which leaves 213 for
  // the stem: an odd number, so a plain cut at the limit would split a two-byte character.
  for (int i = 0; i < 120; ++i) long_stem += "\xc3\xa9";  // "é", two bytes each
  // The last name's extension is 251 bytes with its dot, too long to keep whole beside the marker.
  for (const std::string& name : {long_stem + ".txt", long_stem, std::string(240, 'a') + ".tar.gz",
                                  "x." + std::string(250, 'e')}) {
    std::string copy = conflict_copy_name(name, "20261217T203000Z", 1000);
    EXPECT_LE(copy.size(), 255u) << copy;
    EXPECT_TRUE(sync::is_utf8(copy)) << copy;
    EXPECT_NE(copy.find(".pemrow-conflict-20261217T203000Z-1000"), std::string::npos) << copy;
    // A shortened copy no longer holds its file's whole name, yet must still be told as that
    // file's copy.
    EXPECT_TRUE(is_conflict_copy_of(copy, name)) << copy;
  }
  // Without an attempt the name carries no number, so the stamp's Z stands right before the
  // extension.
  EXPECT_TRUE(conflict_copy_name(long_stem + ".txt", "20261217T203000Z").ends_with("Z.txt"));
  // 2026-12-17 20:30:00 UTC
  EXPECT_EQ(conflict_stamp(std::chrono::system_clock::time_point(std::chrono::seconds(1797539400))), "20261217T203000Z");
}

// A copy may have a copy of its own, so just the last marker is taken off: the name with two
// markers belongs to the name with one, not to plain a. Stem and extension must both match, the
// stamp must be complete, and a number after it can be neither empty nor 0.
TEST(ConflictCopy, ANameIsToldAsACopyOfItsFileOnly) {
  struct Case {
    const char* copy;
    const char* name;
    bool of_it;
  } cases[] = {
      {"notes.pemrow-conflict-20261217T203000Z.txt", "notes.txt", true},
      {"notes.pemrow-conflict-20261217T203000Z-3.txt", "notes.txt", true},
      {"Makefile.pemrow-conflict-20261217T203000Z", "Makefile", true},
      {"a.pemrow-conflict-20261217T203001Z.pemrow-conflict-20261217T203000Z", "a.pemrow-conflict-20261217T203000Z", true},
      {"a.pemrow-conflict-20261217T203001Z.pemrow-conflict-20261217T203000Z", "a", false},
      {"notes.pemrow-conflict-20261217T203000Z.txt", "notes.md", false},
      {"notes.pemrow-conflict-20261217T203000Z.txt", "note.txt", false},
      {"notes.txt", "notes.txt", false},
      {"notes.pemrow-conflict-2026.txt", "notes.txt", false},
      {"notes.pemrow-conflict-20261217T203000Z-.txt", "notes.txt", false},
      {"notes.pemrow-conflict-20261217T203000Z-0.txt", "notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_conflict_copy_of(c.copy, c.name), c.of_it) << c.copy << " of " << c.name;
}

// The first rule that applies decides. The file with mirroring off and the container opted out
// still gives not_folder, so that check comes before both. Git metadata is matched by whole path
// component: .git and what lies under it are held back, .github is mirrored.
TEST(ClassifyBind, RulesApplyInOrder) {
  fs::path dir = fs::path(::testing::TempDir()) / ("classify-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path root = dir / "root";
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "repo" / ".git" / "hooks");
  fs::create_directories(dir / "repo" / ".github");
  // This folder has to exist, or its case would end as not_folder, like the missing one, and never
  // reach the data root rule.
  fs::create_directories(root / "shares" / "x");
  std::ofstream(dir / "config.json") << "{}";
  struct Case {
    fs::path source;
    bool sync_binds;
    bool opted_out;
    BindUse use;
  } cases[] = {
      {dir / "app", true, false, BindUse::mirrored},
      {dir / "repo" / ".github", true, false, BindUse::mirrored},
      {dir / "app", false, false, BindUse::off},
      {dir / "app", true, true, BindUse::opted_out},
      {dir / "repo" / ".git", true, false, BindUse::git},
      {dir / "repo" / ".git" / "hooks", true, false, BindUse::git},
      {root / "shares" / "x", true, false, BindUse::data_root},
      {dir, true, false, BindUse::data_root},  // holds the data root
      {dir / "config.json", true, false, BindUse::not_folder},
      {dir / "config.json", false, true, BindUse::not_folder},  // a file is never "off"
      {dir / "missing", true, false, BindUse::not_folder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_bind(c.source, c.sync_binds, c.opted_out, root), c.use) << c.source << " " << c.sync_binds;
  }
  // File system type numbers as Linux statfs reports them; the last two are local file systems.
  EXPECT_TRUE(is_network_file_system(0x6969));               // NFS
  EXPECT_TRUE(is_network_file_system(0xFF534D42));           // CIFS
  EXPECT_TRUE(is_network_file_system(0xFE534D42));           // SMB2
  EXPECT_TRUE(is_network_file_system(0x517B));               // SMB
  EXPECT_FALSE(is_network_file_system(0xEF53));              // ext4
  EXPECT_FALSE(is_network_file_system(0x01021994));          // tmpfs
  fs::remove_all(dir);
}

// Takes a create body to the copies and an engine reply back to the host folders. The two
// callbacks are each other's reverse, and none from either leaves the source as it stands.
TEST(CreateRewrite, MirroredSourcesAreBoundThroughTheirCopiesAndNamedBackInReplies) {
  auto body = nlohmann::json::parse(R"({
    "Image": "x", "Labels": {"pemrow.sync": "true"},
    "HostConfig": {
      "Binds": ["/src/app:/app", "/src/app/:/again:ro", "data:/data", "relative:/r", "/src/other:/o:z", 7],
      "Mounts": [{"Type": "bind", "Source": "/src/app", "Target": "/m"},
                 {"Type": "volume", "Source": "/src/app", "Target": "/v"}]}})");
  EXPECT_FALSE(opted_out_of_mirroring(body));
  std::vector<std::string> asked;
  rewrite_bind_sources(body, [&](const std::string& source) -> std::optional<std::string> {
    asked.push_back(source);
    // The callback gets the source as the client wrote it, so it cleans the name itself: /src/app/
    // and /src/app then lead to one copy.
    if (folder_name(source) == "/src/app") return std::string("/root/shares/1/copy");
    return std::nullopt;
  });
  // Binds are asked about first, then mounts, and a folder bound again is asked about again. The
  // volume name, the relative source, the number 7 and the volume mount are never asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{"/src/app", "/src/app/", "/src/other", "/src/app"}));
  // Just the source part changes: target and options such as :ro stay, and an entry that is not a
  // string is passed through in its place.
  EXPECT_EQ(body["HostConfig"]["Binds"],
            nlohmann::json::parse(R"(["/root/shares/1/copy:/app", "/root/shares/1/copy:/again:ro", "data:/data",
                                      "relative:/r", "/src/other:/o:z", 7])"));
  EXPECT_EQ(body["HostConfig"]["Mounts"][0]["Source"], "/root/shares/1/copy");
  EXPECT_EQ(body["HostConfig"]["Mounts"][1]["Source"], "/src/app");  // a volume is not a bind

  auto host_for = [](const std::string& source) -> std::optional<std::string> {
    if (source == "/root/shares/1/copy") return std::string("/src/app");
    return std::nullopt;
  };
  auto inspect = nlohmann::json::parse(R"({
    "Mounts": [{"Type": "bind", "Source": "/root/shares/1/copy", "Destination": "/app"},
               {"Type": "volume", "Source": "/var/lib/volumes/data/_data", "Destination": "/data"}],
    "HostConfig": {"Binds": ["/root/shares/1/copy:/app:rw"]}})");
  // The reply is changed in place, in both Mounts and HostConfig.Binds, since an inspect names the
  // source in each.
  name_host_folders(inspect, host_for);
  EXPECT_EQ(inspect["Mounts"][0]["Source"], "/src/app");
  EXPECT_EQ(inspect["Mounts"][1]["Source"], "/var/lib/volumes/data/_data");
  EXPECT_EQ(inspect["HostConfig"]["Binds"][0], "/src/app:/app:rw");
  // A container list is an array of such objects. Its mount here has no Type and is still renamed,
  // and a null Mounts must be passed over without an error.
  auto list = nlohmann::json::parse(R"([{"Mounts": [{"Source": "/root/shares/1/copy"}]}, {"Mounts": null}])");
  name_host_folders(list, host_for);
  EXPECT_EQ(list[0]["Mounts"][0]["Source"], "/src/app");

  // Only the string "false" in a label object opts out; a JSON false or labels given as a list do
  // not.
  EXPECT_TRUE(opted_out_of_mirroring(nlohmann::json::parse(R"({"Labels": {"pemrow.sync": "false"}})")));
  EXPECT_FALSE(opted_out_of_mirroring(nlohmann::json::parse(R"({"Labels": {"pemrow.sync": false}})")));
  EXPECT_FALSE(opted_out_of_mirroring(nlohmann::json::parse(R"({"Labels": ["pemrow.sync=false"]})")));
  // The .. takes b away and trailing slashes go, but the root keeps its only slash.
  EXPECT_EQ(folder_name("/a/b/../c//"), "/a/c");
  EXPECT_EQ(folder_name("/"), "/");
}

TEST(SharesRoute, AnswersItsTwoPathsOnly) {
  fs::path root = fs::path(::testing::TempDir()) / ("routes-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // Nothing has been bound, so the list is empty and the sync binary's path need not exist.
  ShareMirrors shares(root, "/nonexistent/pemrow-sync");
  auto list = shares_route(shares, "/pemrow/shares");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200u);
  EXPECT_EQ(list->body, nlohmann::json::array());
  auto missing = shares_route(shares, "/pemrow/shares/%2Fsrc%2Fapp/conflicts");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404u);
  EXPECT_EQ(missing->body["message"], "no mirrored folder /src/app");
  // Each path fails at its own point: no slash after the prefix, no conflicts suffix, an empty
  // key, a raw slash inside the key, or another prefix.
  for (const char* other : {"/pemrow/sharesx", "/pemrow/shares/", "/pemrow/shares/x", "/pemrow/shares//conflicts",
                            "/pemrow/shares/a/b/conflicts", "/pemrow/info"}) {
    EXPECT_FALSE(shares_route(shares, other)) << other;
  }
  fs::remove_all(root);
}

// A folder whose mirror failed is never counted as copied: a container binding it would start on
// a partial copy. Its failure is told instead.
TEST(ShareMirrors, AFailedMirrorIsNotCopiedAndTellsWhy) {
  fs::path root = fs::path(::testing::TempDir()) / ("failed-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "project");
  // The data root lies beside the project, not above or inside it, so the bind counts as mirrored.
  // The binary does not exist, which makes the mirror's start fail.
  ShareMirrors shares(root / "data", "/nonexistent/pemrow-sync");
  shares.engine_ready(true);
  nlohmann::json body{{"Image", "x"}, {"HostConfig", {{"Binds", {(root / "project").string() + ":/app"}}}}};
  auto prepared = shares.prepare_create(body);
  // The create still names its share when the mirror cannot run; the failure is learned from
  // copy_failure, which is polled as it may come later.
  ASSERT_EQ(prepared.shares.size(), 1u);
  ASSERT_TRUE(testing::eventually([&] { return shares.copy_failure(prepared.shares).has_value(); }));
  auto failure = shares.copy_failure(prepared.shares);
  // The message names the folder and the program that did not start; the text after that is left
  // unchecked.
  EXPECT_TRUE(failure->starts_with("the mirror of " + (root / "project").string() + " failed: start /nonexistent/pemrow-sync")) << *failure;
  EXPECT_FALSE(shares.copied(prepared.shares));
  // The object lives until the test's end, past the removal below, so it is told to stop before
  // its data root goes.
  shares.engine_stopped();
  fs::remove_all(root);
}

}  // namespace
}  // namespace pemrow::standin
