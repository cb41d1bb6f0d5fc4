// The replacement script, run by the local shell on local folders: it swaps entries of either kind,
// leaves the folder alone when an incoming name is missing, takes hostile names as plain names, and
// moves everything back when a move fails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app-windows/files/upload/replace_in_place.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;

int run_script(const fs::path& folder, const fs::path& staging, const std::vector<std::string>& names) {
  std::vector<std::string> args = {"sh", "-c", std::string(replace_script), "sh", folder.string(), staging.string()};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::chdir(folder.c_str());
    ::execv("/bin/sh", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceScript, SwapsKindsOrLeavesTheFolderAlone) {
  EXPECT_EQ(replace_script.size(), 565u);
  testing::TestEnv env;
  const fs::path d = env.dir() / "d", s = d / ".pemrow-upload-0123", hostile = "$(touch pwned); x'\"";
  fs::create_directories(d / "dir");
  std::ofstream(d / "dir" / "inner") << "old inner";
  std::ofstream(d / "file") << "old file";
  std::ofstream(d / hostile) << "old hostile";
  fs::create_directories(s / "new" / "file");
  std::ofstream(s / "new" / "file" / "inside") << "new folder";
  std::ofstream(s / "new" / "dir") << "new file";
  fs::create_directories(s / "new" / hostile);

  // A name missing from new: exit 5 and nothing touched.
  EXPECT_EQ(run_script(d, s, {"file", "absent"}), 5);
  EXPECT_EQ(read(d / "file"), "old file");
  EXPECT_FALSE(fs::exists(s / "old"));

  EXPECT_EQ(run_script(d, s, {"file", "dir", hostile}), 0);
  EXPECT_EQ(read(d / "file" / "inside"), "new folder");
  EXPECT_EQ(read(d / "dir"), "new file");
  EXPECT_TRUE(fs::is_directory(d / hostile));
  EXPECT_EQ(read(s / "old" / "dir" / "inner"), "old inner");
  EXPECT_EQ(read(s / "old" / hostile), "old hostile");
  EXPECT_FALSE(fs::exists(d / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(ReplaceScript, AFailedMoveIsUndoneAndTheFolderIsAsBefore) {
  testing::TestEnv env;
  const fs::path d = env.dir() / "d", s = d / ".pemrow-upload-0123";
  fs::create_directories(d / "sub");
  std::ofstream(d / "x") << "old x";
  std::ofstream(d / "sub" / "y") << "old y";
  fs::create_directories(s / "new" / "x");
  std::ofstream(s / "new" / "x" / "inside") << "new folder";
  fs::create_directories(s / "new" / "sub");
  std::ofstream(s / "new" / "sub" / "y") << "new y";

  // "x" is swapped first; moving "sub/y" aside then fails (there is no "sub" in old), so "x" is
  // put back and the script says nothing changed.
  EXPECT_EQ(run_script(d, s, {"x", "sub/y"}), 6);
  EXPECT_EQ(read(d / "x"), "old x");
  EXPECT_EQ(read(d / "sub" / "y"), "old y");
  EXPECT_EQ(read(s / "new" / "x" / "inside"), "new folder");
  EXPECT_EQ(read(s / "new" / "sub" / "y"), "new y");
  EXPECT_TRUE(fs::is_empty(s / "old"));
}

}  // namespace
}  // namespace pemrow::files
