/*
 * Tests the context check against a shell script that plays the supervisor's program, and against
 * the real program for the choice of root. A test prepares the script's answers as files in the
 * root, runs the check to its end, then compares the script's log of calls, the captured stderr
 * and the registry value. The log is compared whole, so the order and number of runs are tested
 * along with their arguments. The argument builder is also tested directly, without any program.
 */
#include "app-windows/docker_context/docker_context.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "link/pipes/data_root.h"
#include "platform/registry.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::docker_context {
namespace {

using nlohmann::json;
using platform::Hive;
using platform::RegistryDword;
using platform::RegistryString;
constexpr std::string_view key = "Software\\Pemrow\\Pemrow";

std::string read_file(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The supervisor's program, played by a script: `context status` prints the root's status.json
// (or fails when there is none); `context install` exits with the code in install.exit. Each run
// appends its arguments after the root to `calls`.
struct Fixture {
  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
  std::filesystem::path program = env.dir() / "pemrow";

  // The script takes the root from its second argument and drops the first two, so `calls` holds
  // only the subcommand and its flags. For a status it replaces itself with `cat`, and so gets to
  // the error line only when status.json is absent.
  Fixture() {
    std::filesystem::create_directories(root);
    testing::write_executable(program, R"(#!/bin/sh
root="$2"; shift 2
echo "$*" >> "$root/calls"
case "$1 $2" in
  "context status") [ -f "$root/status.json" ] && exec cat "$root/status.json"; echo 'no status' >&2; exit 1 ;;
  "context install") code=$(cat "$root/install.exit" 2>/dev/null || echo 0); [ "$code" = 0 ] || echo 'boom' >&2; exit "$code" ;;
esac
)");
  }
  void status(const std::string& text) { std::ofstream(root / "status.json") << text; }
  // Blocks until the check is done and returns what this process wrote to stderr meanwhile; an
  // empty string means that no failure was reported.
  std::string check() {
    ::testing::internal::CaptureStderr();
    runtime::block_on(check_docker_context_with(program, root));
    return ::testing::internal::GetCapturedStderr();
  }
  std::string calls() { return read_file(root / "calls"); }
};

// The status already matches here, which would end a later check without an install; only the
// absent registry value makes this one install.
TEST(DockerContext, TheFirstCheckInstallsAndOffersSelectionWhateverTheStatusSays) {
  Fixture f;
  f.status(R"({"host":"unix:///x","endpoint":"unix:///x"})");
  EXPECT_FALSE(is_docker_context_set_up());
  EXPECT_EQ(f.check(), "");
  EXPECT_EQ(f.calls(), "context status --json\ncontext install --json --select-if-unused\n");
  EXPECT_EQ(**platform::registry_get(Hive::current_user, key, "DockerContextSetUp"),
            platform::RegistryValue(RegistryDword{1}));
}

// Equal members alone are not enough: two nulls or two fives still install, since both must be the
// same string. Text after the object makes the whole status unreadable, which counts like a failed
// status run.
TEST(DockerContext, LaterChecksInstallOnlyWhenTheStatusDisagreesAndNeverSelect) {
  struct Case {
    std::optional<std::string> status;  // none: the status run fails
    bool installs;
  } cases[] = {
      {R"({"host":"unix:///x","endpoint":"unix:///x","other":1})", false},
      {R"({"host":"unix:///x","endpoint":"unix:///y"})", true},
      {R"({"endpoint":"unix:///x"})", true},
      {R"({"host":null,"endpoint":null})", true},
      {R"({"host":5,"endpoint":5})", true},
      {R"({"host":"unix:///x"})", true},
      {R"({"host":"unix:///x","endpoint":"unix:///x"} trailing)", true},
      {std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, since `calls` is appended to and compared whole.
    Fixture f;
    // Marks the first time as over before the check runs, so `--select-if-unused` must be missing
    // from the expected calls.
    ASSERT_TRUE(platform::registry_set(Hive::current_user, key, "DockerContextSetUp", RegistryDword{1}));
    if (c.status) f.status(*c.status);
    EXPECT_EQ(f.check(), "");
    EXPECT_EQ(f.calls(), c.installs ? "context status --json\ncontext install --json\n" : "context status --json\n")
        << c.status.value_or("(failed)");
    EXPECT_TRUE(is_docker_context_set_up());
  }
}

// A string "1" and a QWORD 1 hold the right number in the wrong type. After the install each is
// replaced by DWORD 1, so the last expectation holds for all three values.
TEST(DockerContext, AZeroOrWronglyTypedValueCountsAsTheFirstTime) {
  for (platform::RegistryValue value : {platform::RegistryValue(RegistryDword{0}),
                                        platform::RegistryValue(RegistryString{"1"}),
                                        platform::RegistryValue(platform::RegistryQword{1})}) {
    Fixture f;
    ASSERT_TRUE(platform::registry_set(Hive::current_user, key, "DockerContextSetUp", value));
    f.status(R"({"host":"a","endpoint":"a"})");
    f.check();
    EXPECT_EQ(f.calls(), "context status --json\ncontext install --json --select-if-unused\n");
    EXPECT_TRUE(is_docker_context_set_up());
  }
}

// The script exits with 3 and writes "boom", which must end up in the one line. The value stays
// absent, so the next check would offer selection again.
TEST(DockerContext, AFailedInstallWritesOneDiagnosticLineAndNoRegistryValue) {
  Fixture f;
  std::ofstream(f.root / "install.exit") << "3";
  EXPECT_EQ(f.check(), "app: the pemrow Docker context: pemrow context install --json --select-if-unused: boom\n");
  EXPECT_FALSE(*platform::registry_get(Hive::current_user, key, "DockerContextSetUp"));
}

// An array is valid JSON but no object, so it must lead to an install just as a missing status
// does.
TEST(DockerContext, InstallArgumentsFollowTheStatusAndTheFirstTimeFlag) {
  json same{{"host", "h"}, {"endpoint", "h"}};
  using Args = std::vector<std::string>;
  EXPECT_EQ(context_install_args(same, false), std::nullopt);
  EXPECT_EQ(context_install_args(same, true), (Args{"context", "install", "--json", "--select-if-unused"}));
  EXPECT_EQ(context_install_args(std::nullopt, false), (Args{"context", "install", "--json"}));
  EXPECT_EQ(context_install_args(json::array(), false), (Args{"context", "install", "--json"}));
}

// With the stand-in's own `pemrow` beside this test, as beside the program: the check for another
// root is started first and the default root's after it, so a check that ran for the other root
// would have installed its context by the time the default root's is done.
TEST(DockerContext, OnlyTheDefaultRootIsChecked) {
  testing::TestEnv env;
  auto docker_config = env.dir() / "docker";
  // Docker's tools keep their contexts beneath this folder, so the real program installs into the
  // test's own directory.
  env.set("DOCKER_CONFIG", docker_config.string());
  ASSERT_EQ(pipes::cli_path().filename(), "pemrow");
  ASSERT_TRUE(pipes::cli_path().is_absolute()) << "the stand-in's pemrow is not beside the test";
  spawn_docker_context_setup(env.dir() / "elsewhere");
  spawn_docker_context_setup(*pipes::resolve_root(std::nullopt));
  // The registry value is written after the install has succeeded, so once it is seen the
  // context's files can be read.
  ASSERT_TRUE(testing::eventually([] { return is_docker_context_set_up(); }));
  std::vector<std::string> installed;
  for (const auto& entry : std::filesystem::directory_iterator(docker_config / "contexts" / "meta")) {
    installed.push_back(json::parse(read_file(entry.path() / "meta.json")).value("Name", ""));
  }
  EXPECT_EQ(installed, std::vector<std::string>{"pemrow"});
}

}  // namespace
}  // namespace pemrow::docker_context
