/*
 * Checks the run sheet's validation, its create body and its conversions, mostly through tables of
 * inputs and expected outcomes. The table loops reduce each result to a string, so blank, accepted
 * and refused rows can stand in one list. Volume tests use a temporary folder and a HOME set for
 * the test, and the network test replaces the mount lookup with a recorded table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/sheet_checks.h"
#include "platform/linux/mount_table.h"
#include "tests/test_env/test_env.h"

namespace pemrow::run {
namespace {

using nlohmann::json;

// Gives the field of the failure, or "ok" for a valid form, so a wrongly accepted sheet shows up
// as a readable mismatch.
std::string field_of(const std::variant<RunForm, FormError>& result) {
  auto* error = std::get_if<FormError>(&result);
  return error ? error->field : "ok";
}

// Starts with every part of the sheet wrong and mends one part at a time; each step must uncover
// the next failure in the order image, command, ports, environment, volumes.
TEST(RunSpecChecks, TheFirstFailureInSheetOrderIsReported) {
  RunSpec spec;
  // An ASCII space and an ideographic space: trimming must know Unicode white space to find the
  // image empty.
  spec.image = " \u3000";
  spec.command = "echo \"x";
  spec.ports = {{"", "", "0", ""}};
  spec.env = {"=x"};
  spec.volumes = {{"", "bad", false}};
  EXPECT_EQ(field_of(validate_run_form(spec)), "image");
  spec.image = "busybox";
  EXPECT_EQ(field_of(validate_run_form(spec)), "command");
  EXPECT_EQ(std::get<FormError>(validate_run_form(spec)).message, "Command: a quote or a final backslash is left open.");
  spec.command = "";
  EXPECT_EQ(field_of(validate_run_form(spec)), "containerPort:0");
  // The first row is blank despite its protocol and the second is valid, so the failure at index 2
  // shows that skipped and accepted rows are both counted.
  spec.ports = {{"", "", "", "udp"}, {"", "", "80", ""}, {"", "x", "81", ""}};
  EXPECT_EQ(field_of(validate_run_form(spec)), "hostPort:2");
  spec.ports.pop_back();
  EXPECT_EQ(field_of(validate_run_form(spec)), "env:0");
  // These rows pass: the blank one is skipped, " A=1 " is trimmed and "KEY=" has an empty value.
  // The volume row is wrong in source and target, and the source is reported first.
  spec.env = {"", " A=1 ", "KEY="};
  EXPECT_EQ(field_of(validate_run_form(spec)), "volumeSource:0");
  spec.volumes = {{"data", "/data", false}};
  auto form = std::get<RunForm>(validate_run_form(spec));
  EXPECT_EQ(form.env, (std::vector<std::string>{"A=1", "KEY="}));
  EXPECT_EQ(form.binds, std::vector<std::string>{"data:/data"});
}

// Covers joined parts, escapes inside and outside quotes, an empty quoted word, a no-break space
// as separator and input left open. The last case shows that shell operators and backquotes come
// through as plain text.
TEST(RunSpecChecks, CommandWords) {
  struct Case { std::string text; std::optional<std::vector<std::string>> words; };
  const std::vector<Case> cases = {
      {R"(echo "a b" 'c d' e\ f)", std::vector<std::string>{"echo", "a b", "c d", "e f"}},
      {R"("x\"y")", std::vector<std::string>{"x\"y"}},
      {R"("a\nb")", std::vector<std::string>{"a\\nb"}},
      {R"('a\b')", std::vector<std::string>{"a\\b"}},
      {R"(ab"c d"e)", std::vector<std::string>{"abc de"}},
      {R"("")", std::vector<std::string>{""}},
      {"a\u00a0b", std::vector<std::string>{"a", "b"}},
      {"   ", std::vector<std::string>{}},
      {R"(echo "x)", std::nullopt},
      {R"(echo \)", std::nullopt},
      {"sh -c 'rm -rf /; echo $HOME' `x` ; | &", std::vector<std::string>{"sh", "-c", "rm -rf /; echo $HOME", "`x`", ";", "|", "&"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_words(c.text), c.words) << c.text;
}

TEST(RunSpecChecks, PortRows) {
  struct Case { PortRow row; std::string outcome; };
  // An outcome that begins with "Port row" is the full message, one such as "containerPort:0" is
  // the field, and the others are "blank" or the accepted key followed by any host address and
  // host port.
  const std::vector<Case> cases = {
      {{"", "", "", "udp"}, "blank"},
      {{"127.0.0.1", "", "", ""}, "Port row 1: enter a container port."},
      {{"", "", "0", ""}, "Port row 1: container port \"0\" is not a port number (1–65535)."},
      {{"", "", "65536", ""}, "containerPort:0"},
      {{"", "", "-1", ""}, "containerPort:0"},
      {{"", "", "+", ""}, "containerPort:0"},
      {{"", "", "8 0", ""}, "containerPort:0"},
      {{"", "80", "+80", ""}, "80/tcp 80"},
      {{" ::1 ", "0080", "080", "udp"}, "80/udp ::1 0080"},
      {{"", "99999", "80", ""}, "hostPort:0"},
      {{"", "", "80", "TCP"}, "Port row 1: protocol \"TCP\" is not tcp or udp."},
      {{"", "", "80", " tcp"}, "containerPort:0"},
  };
  for (const auto& c : cases) {
    auto check = validate_port_row(c.row, 0);
    std::string got = "blank";
    if (auto* e = std::get_if<FormError>(&check)) got = c.outcome.starts_with("Port row") ? e->message : e->field;
    if (auto* p = std::get_if<ValidPort>(&check)) {
      // Empty parts are left out, so {"", "80", "+80", ""} reads "80/tcp 80" and the row with "
      // ::1 " reads "80/udp ::1 0080".
      got = p->key + (p->binding.host_ip.empty() ? "" : " " + p->binding.host_ip) + (p->binding.host_port.empty() ? "" : " " + p->binding.host_port);
    }
    EXPECT_EQ(got, c.outcome) << c.row.container_port;
  }
}

TEST(RunSpecChecks, VolumeRowsInThePlatformsPathForm) {
  testing::TestEnv env;
  const auto home = env.dir();
  // The check calls stat on host paths, so the folder and the file must exist before the accepted
  // cases run. The file shows that a bind source need not be a folder.
  std::filesystem::create_directories(home / "app");
  std::ofstream(home / "file.txt") << "x";
  // The "~" cases read HOME from the environment; pointing it at the temporary folder makes their
  // expected paths known.
  env.set("HOME", home.string());
  struct Case { VolumeRow row; std::string outcome; };
  // The name cases need nothing on disk: "data" and "~app" are volume names, while a leading dot,
  // a slash, a backslash or a colon makes a source neither a name nor an absolute path.
  const std::vector<Case> cases = {
      {{" ", "", false}, "blank"},
      {{"", "bad", false}, "volumeSource:0"},
      {{"~/app", "/app", false}, home.string() + "/app:/app"},
      {{"~", "/h", true}, home.string() + ":/h:ro"},
      {{(home / "file.txt").string(), "/f", false}, (home / "file.txt").string() + ":/f"},
      {{"/no/such/folder", "/x", false}, "Volume row 1: /no/such/folder does not exist."},
      {{"data", "/data", false}, "data:/data"},
      {{"~app", "/data", false}, "~app:/data"},
      {{".data", "/x", false}, "volumeSource:0"},
      {{"sub/dir", "/x", false}, "volumeSource:0"},
      {{"sub\\dir", "/x", false}, "volumeSource:0"},
      {{"C:", "/x", false}, "volumeSource:0"},
      {{"/etc:/x", "/y", false}, "volumeSource:0"},
      {{"data", "app", false}, "Volume row 1: the target must be an absolute path in the container."},
      {{"data", "", false}, "volumeTarget:0"},
  };
  for (const auto& c : cases) {
    auto check = validate_volume_row(c.row, 0);
    std::string got = "blank";
    // Outcomes that begin with "Volume" are compared with the message, other failures with the
    // field; accepted rows give the bind text.
    if (auto* e = std::get_if<FormError>(&check)) got = c.outcome.starts_with("Volume") ? e->message : e->field;
    if (auto* bind = std::get_if<std::string>(&check)) got = *bind;
    EXPECT_EQ(got, c.outcome) << c.row.source;
  }
  // Without a home folder "~/app" cannot be resolved and is refused. Index 2 must reach the field
  // name, and the message must quote the source as typed.
  env.set("HOME", std::nullopt);
  auto no_home = validate_volume_row({"~/app", "/app", false}, 2);
  ASSERT_TRUE(std::holds_alternative<FormError>(no_home));
  EXPECT_EQ(std::get<FormError>(no_home).field, "volumeSource:2");
  EXPECT_NE(std::get<FormError>(no_home).message.find("“~/app”"), std::string::npos);
}

// A folder on a network mount is refused from the mount table alone: none of these paths exists
// here, so any look at the path itself would answer "does not exist" instead (and on a hung server
// would never answer).
TEST(RunSpecChecks, ANetworkFolderIsRefusedWithoutTouchingIt) {
  std::ifstream in(std::filesystem::path(PEMROW_MOUNT_TABLES) / "desktop.mountinfo");
  std::stringstream recorded;
  recorded << in.rdbuf();
  const auto table = platform::parse_mount_table(recorded.str());
  // The refusals below rest on the recorded table, so the test stops here if nothing was parsed
  // from it.
  ASSERT_FALSE(table.empty());
  // Answers from the recorded table, not from this machine's mounts, which keeps the result the
  // same wherever the test runs.
  const NetworkProbe on_network = [&](const std::string& path) {
    const platform::Mount* mount = platform::mount_of(table, path);
    return mount && platform::is_network_type(mount->type);
  };
  testing::TestEnv env;
  env.set("HOME", "/home/me");
  std::filesystem::create_directories(env.dir() / "local");
  const std::string local = (env.dir() / "local").string();
  // The ".." case starts with the path of the local mount but leads back into the share, so
  // comparing leading text would not be enough. The "cache/tmp" case does lie on the local mount:
  // it passes the probe and fails later, as missing. The temporary folder shows that the probe
  // does not refuse everything.
  struct Case {
    std::string source;
    std::string key;  // the refusal; empty: accepted
  } cases[] = {
      {"/srv/projects/shop", "windows.run.volumeSourceNetwork"},
      {"/srv/projects/cache/../shop", "windows.run.volumeSourceNetwork"},
      {"/mnt/team share/docs", "windows.run.volumeSourceNetwork"},
      {"~/remote/code", "windows.run.volumeSourceNetwork"},
      {"/srv/projects/cache/tmp", "windows.run.volumeSourceMissing"},  // a local mount inside the share
      {local, ""},
  };
  for (const auto& c : cases) {
    auto check = validate_volume_row({c.source, "/data", false}, 0, on_network);
    if (c.key.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(check)) << c.source;
      EXPECT_EQ(std::get<std::string>(check), c.source + ":/data");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FormError>(check)) << c.source;
    // Compares the whole translated message, which tells the network refusal from the missing one;
    // both are reported on the same field. For "~/remote/code" it must hold the typed text, not
    // the expanded path.
    EXPECT_EQ(std::get<FormError>(check).message, i18n::translate_with_args(c.key.c_str(), {"1", c.source})) << c.source;
    EXPECT_EQ(std::get<FormError>(check).field, "volumeSource:0");
  }
}

TEST(RunSpecBody, HoldsOnlyWhatTheSheetSays) {
  RunSpec spec;
  spec.image = " web ";
  spec.command = "   ";
  // An empty protocol means tcp, so the first two rows meet in the group "80/tcp" with two
  // bindings. The third has no host port and still gets a binding, with empty strings.
  spec.ports = {{"", "8080", "80", ""}, {"", "8081", "80", "tcp"}, {"", "", "53", "udp"}};
  spec.restart = "";
  auto body = std::get<json>(build_create_body(spec));
  // Comparing the whole body also proves what is absent: the blank command leaves no Cmd, and
  // there is no Env or Binds. The order of object members does not matter to the comparison.
  EXPECT_EQ(body, json::parse(R"({"ExposedPorts":{"53/udp":{},"80/tcp":{}},
    "HostConfig":{"PortBindings":{"53/udp":[{"HostIp":"","HostPort":""}],"80/tcp":[{"HostIp":"","HostPort":"8080"},{"HostIp":"","HostPort":"8081"}]},
    "RestartPolicy":{"Name":"no"}},"Image":"web"})"));

  RunSpec polling;
  polling.image = "web";
  polling.polling = true;
  // The sheet's own value must win: the variable stays at 0, and polling adds just the three
  // others after it.
  polling.env = {"CHOKIDAR_USEPOLLING=0"};
  polling.volumes = {{"v", "/v", true}};
  polling.restart = "always";
  auto second = std::get<json>(build_create_body(polling));
  EXPECT_EQ(second["Env"], json({"CHOKIDAR_USEPOLLING=0", "WATCHPACK_POLLING=true", "WATCHFILES_FORCE_POLLING=1",
                                 "DOTNET_USE_POLLING_FILE_WATCHER=1"}));
  EXPECT_EQ(second["HostConfig"]["Binds"], json({"v:/v:ro"}));
  EXPECT_EQ(second["HostConfig"]["RestartPolicy"]["Name"], "always");
  EXPECT_FALSE(second.contains("Cmd"));
  EXPECT_FALSE(second.contains("ExposedPorts"));
}

// Each group holds a plain case and the edges beside it, where a separator is missing, repeated or
// part of something else.
TEST(RunSpecConversions, PullReferencesPastesAndMounts) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(split_pull_reference("web"), (Pair{"web", "latest"}));
  EXPECT_EQ(split_pull_reference("web:1.2"), (Pair{"web", "1.2"}));
  // The colon here comes before the last slash, so it must not be taken for a tag.
  EXPECT_EQ(split_pull_reference("localhost:5000/app"), (Pair{"localhost:5000/app", "latest"}));
  EXPECT_EQ(split_pull_reference("app@sha256:abc"), (Pair{"app", "sha256:abc"}));
  // "@" is looked for first, so the colon stays in the name.
  EXPECT_EQ(split_pull_reference("a:b@c"), (Pair{"a:b", "c"}));
  EXPECT_EQ(split_pull_reference("app:"), (Pair{"app", ""}));

  EXPECT_EQ(env_rows_from_paste("export A=1\r\n# note\r\n\r\nB='x y'\r\nC"), (std::vector<std::string>{"A=1", "B=x y", "C"}));
  // Extra spaces after "export" are dropped, but a tab after it or nothing at all leaves the line
  // unchanged. A lone quote and a pair that does not match stay in the value.
  EXPECT_EQ(env_rows_from_paste("export   D=\"q\"\nE='\nF='v\"\nexport\tG=1\nexport"),
            (std::vector<std::string>{"D=q", "E='", "F='v\"", "export\tG=1", "export"}));

  std::vector<VolumeRow> rows;
  // The tmpfs mount and the volume without a source are dropped. The bind has no ReadOnly member
  // and must come out writable.
  volume_rows_from_mounts(json::parse(R"([{"Type":"tmpfs","Target":"/t"},{"Type":"volume","Target":"/a"},
     {"Type":"volume","Source":"named","Target":"/n","ReadOnly":true},{"Type":"bind","Source":"/h","Target":"/b"}])"), rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].source, "named");
  EXPECT_TRUE(rows[0].read_only);
  EXPECT_EQ(rows[1].target, "/b");
  EXPECT_FALSE(rows[1].read_only);
}

}  // namespace
}  // namespace pemrow::run
