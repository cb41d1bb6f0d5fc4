// The Docker context check against the real registry: the value that remembers the first
// installation, read and written where the program's own key lives.

#include "app-windows/docker_context/docker_context.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "core/runtime/runtime.h"
#include "platform/program_path.h"
#include "platform/registry.h"
#include "platform/windows/test_folder.h"

namespace pemrow::docker_context {
namespace {

using platform::Hive;
constexpr std::string_view key = "Software\\Pemrow\\Pemrow";
constexpr std::string_view value_name = "DockerContextSetUp";

// A file that cannot be opened contributes no bytes, so a missing one reads as an empty string and
// not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The members are initialised in order: root is built from folder, so folder must stay declared
// first. The program path is next to the running test binary, so the fake program has to be placed
// there beforehand.
struct Fixture {
  platform::testing::TestFolder folder;
  std::filesystem::path root = folder.dir() / "root";
  std::filesystem::path program = platform::running_program_path()->parent_path() / "fake_cli.exe";

  // The registry value outlives the process, so it is deleted before each test as well as after
  // it: a run that was cut short would otherwise leave a value behind.
  Fixture() {
    std::filesystem::create_directories(root);
    (void)platform::registry_delete(Hive::current_user, key, value_name);
  }
  ~Fixture() { (void)platform::registry_delete(Hive::current_user, key, value_name); }
  void status(const std::string& text) { std::ofstream(root / "status.json", std::ios::binary) << text; }
  // Runs the check to its end and returns what it wrote to stderr, so an empty string means that
  // it reported nothing.
  std::string check() {
    ::testing::internal::CaptureStderr();
    runtime::block_on(check_docker_context_with(program, root));
    return ::testing::internal::GetCapturedStderr();
  }
  std::string calls() { return read_file(root / "calls"); }
  std::optional<platform::RegistryValue> stored() { return *platform::registry_get(Hive::current_user, key, value_name); }
};

TEST(WindowsDockerContext, TheFirstInstallIsRememberedAsADwordOfOne) {
  Fixture f;
  f.status(R"({"host":"npipe:////./pipe/x","endpoint":"npipe:////./pipe/x"})");
  EXPECT_FALSE(is_docker_context_set_up());
  EXPECT_EQ(f.check(), "");
  EXPECT_EQ(f.calls(), "context status --json\ncontext install --json --select-if-unused\n");
  EXPECT_EQ(f.stored(), platform::RegistryValue(platform::RegistryDword{1}));
  EXPECT_TRUE(is_docker_context_set_up());

  // Set up and in place: only the status is read.
  std::filesystem::remove(f.root / "calls");
  // The fake program appends to its record, hence the removal above: the single line expected next
  // can come only from this second check.
  EXPECT_EQ(f.check(), "");
  EXPECT_EQ(f.calls(), "context status --json\n");
}

TEST(WindowsDockerContext, AZeroOrOtherTypedValueIsTheFirstTimeAndAFailedInstallWritesNothing) {
  Fixture f;
  f.status(R"({"host":"a","endpoint":"a"})");
  // The fake program exits with this code, and prints "boom" to stderr because it is not 0.
  std::ofstream(f.root / "install.exit") << "2";
  // Only a DWORD of 1 counts as set up: a DWORD 0 fails on the number, the string "1" and the
  // QWORD 1 on the type.
  for (const platform::RegistryValue& value :
       {platform::RegistryValue(platform::RegistryDword{0}), platform::RegistryValue(platform::RegistryString{"1"}),
        platform::RegistryValue(platform::RegistryQword{1})}) {
    ASSERT_TRUE(platform::registry_set(Hive::current_user, key, value_name, value));
    EXPECT_FALSE(is_docker_context_set_up());
    std::filesystem::remove(f.root / "calls");
    EXPECT_EQ(f.check(), "app: the pemrow Docker context: pemrow context install --json --select-if-unused: boom\n");
    EXPECT_EQ(f.calls(), "context status --json\ncontext install --json --select-if-unused\n");
    // The old value must survive with its type: a failed install neither overwrites nor deletes
    // it.
    EXPECT_EQ(f.stored(), value);
  }
}

}  // namespace
}  // namespace pemrow::docker_context
