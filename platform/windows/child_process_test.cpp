/*
 * Runs spawn_child against a real child, child_echo.exe, which reports its arguments, one variable
 * and a chosen exit code, so quoting, environment, pipes and exit are checked from the far side.
 * Where output is piped, the first test reads it to the end before calling wait. The others cover
 * the program search, the log file and the killing of a dropped child.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/program_path.h"
#include "platform/windows/test_folder.h"

namespace pemrow::platform {
namespace {

// The helper has to lie in the same folder as the running test program.
std::filesystem::path child_echo() { return running_program_path()->parent_path() / "child_echo.exe"; }

// Reads an overlapped pipe end to its end.
std::string read_to_end(NativeHandle pipe) {
  std::string all;
  OVERLAPPED overlapped{};
  overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    char buffer[4096];
    DWORD got = 0;
    ::ResetEvent(overlapped.hEvent);
    // An overlapped read may finish at once or be left pending, in which case GetOverlappedResult
    // waits for it. When the child's end closes, the read fails, and that is the normal way out of
    // the loop.
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, &overlapped)) {
      if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(pipe, &overlapped, &got, TRUE)) break;
    }
    if (got == 0) break;
    all.append(buffer, got);
  }
  ::CloseHandle(overlapped.hEvent);
  return all;
}

TEST(WindowsChild, ArgumentsArriveAsGivenAndTheExitCodeComesBack) {
  const std::vector<std::string> args = {"plain", "two words", "", "quote\"inside", "trailing\\",
                                         "back\\\\slash \"q\"", "\\\\server\\share\\", "caf\xC3\xA9"};
  // The child asks for the second variable in upper case and still finds it, as Windows matches
  // these names without regard to case.
  ChildSpec spec{.program = child_echo(), .args = args, .env = {{"PEMROW_CHILD_EXIT", "3"}, {"pemrow_child_value", "x y"}}};
  auto child = spawn_child(spec);
  ASSERT_TRUE(child) << child.error().text;
  EXPECT_GT(child->id(), 0);
  // Reading one stream after the other cannot block here, because the child writes only three
  // bytes to standard error and they fit in the pipe.
  std::string out = read_to_end(child->stdout_pipe().get());
  std::string err = read_to_end(child->stderr_pipe().get());
  auto exit = child->wait();
  ASSERT_TRUE(exit) << exit.error().text;
  EXPECT_EQ(exit->code, 3);
  EXPECT_FALSE(exit->success());
  std::string expected;
  for (const auto& arg : args) expected += arg + "\n";
  EXPECT_EQ(out, expected + "value=x y\n");
  EXPECT_EQ(err, "err");
}

TEST(WindowsChild, AMissingProgramFailsAndBareNamesAreSearchedOnlyInAbsoluteFolders) {
  testing::TestFolder folder;
  auto missing = spawn_child({.program = folder.dir() / "none.exe"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);

  std::filesystem::copy_file(child_echo(), folder.dir() / "echo-copy.exe");
  // The relative entry comes first and has to be skipped for the search to reach the absolute
  // folder.
  folder.set(L"PATH", L"relative;" + folder.dir().native());
  auto found = find_program("echo-copy");
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(*found, folder.dir() / "echo-copy.exe");
  // In the current folder only: not found.
  ::SetCurrentDirectoryW(folder.dir().c_str());
  // The copy does lie in the current folder now, so finding it would mean that a relative entry
  // had been used.
  folder.set(L"PATH", L".;relative");
  EXPECT_FALSE(find_program("echo-copy"));
  ::SetCurrentDirectoryW(folder.dir().parent_path().c_str());
}

TEST(WindowsChild, OutputGoesToTheLogFileWhenAskedAndADroppedChildIsKilled) {
  testing::TestFolder folder;
  std::filesystem::path log = folder.dir() / "child.log";
  {
    auto child = spawn_child({.program = child_echo(), .args = {"logged"}, .log_to = log});
    ASSERT_TRUE(child) << child.error().text;
    // Both streams go to the one log file, so there is no pipe to read.
    EXPECT_FALSE(child->stdout_pipe());
    ASSERT_TRUE(child->wait());
  }
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_EQ(text.str(), "logged\nerr");

  // A handle of the test's own, duplicated from the child's, so the process can still be watched
  // after the child object is gone.
  HANDLE process = nullptr;
  {
    auto child = spawn_child({.program = child_echo(), .args = {"--wait"}});
    ASSERT_TRUE(child);
    ::DuplicateHandle(::GetCurrentProcess(), child->exit_handle(), ::GetCurrentProcess(), &process, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    // A wait of zero only asks for the state: a timeout shows that the child is still running
    // before it is dropped.
    EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  }
  // The child never exits by itself with --wait, so a signalled handle means it was killed. The
  // limit of 30 seconds turns a surviving child into a failure instead of a hang.
  EXPECT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  ::CloseHandle(process);
}

}  // namespace
}  // namespace pemrow::platform
