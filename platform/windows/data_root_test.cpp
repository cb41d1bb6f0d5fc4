// The data root's path rules on Windows: drive letters, UNC, verbatim and device prefixes, and
// the pipe names that follow from a root.

#include <gtest/gtest.h>

#include "link/pipes/data_root.h"
#include "link/pipes/pipe_name.h"
#include "platform/user.h"
#include "platform/windows/test_folder.h"
#include "platform/windows/wide_text.h"

namespace pemrow::pipes {
namespace {

using std::filesystem::path;
using platform::testing::TestFolder;

constexpr std::string_view not_absolute = "--root must be absolute";
constexpr std::string_view not_local = "--root must be on a local disk (C:\\\u2026), not a network or device path";

// A folder with LOCALAPPDATA inside it, so the default data root is private to the test.
struct Roots {
  TestFolder folder;
  path local = folder.dir() / L"Local";
  path default_root = local / L"Pemrow";
  Roots() {
    std::filesystem::create_directories(local);
    folder.set(L"LOCALAPPDATA", local.native());
  }
};

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
  return text;
}

TEST(WindowsRoot, GivenRootsAreCheckedByTheWindowsPathGrammar) {
  Roots roots;
  struct Case {
    std::wstring value;
    std::wstring root;           // or empty
    std::string_view error;      // or empty
  } cases[] = {
      {L"C:\\pemrow\\data", L"C:\\pemrow\\data", {}},
      {L"c:/a//b/./c/../d/", L"c:\\a\\b\\d", {}},
      {L"C:\\", L"C:\\", {}},
      // Verbatim drive form: accepted, given back in plain form with an upper-case letter.
      {L"\\\\?\\c:\\Data\\Root", L"C:\\Data\\Root", {}},
      {L"\\\\?\\C:\\", L"C:\\", {}},
      {L"relative\\root", {}, not_absolute},
      {L"C:relative", {}, not_absolute},
      {L"\\rooted-without-drive", {}, not_absolute},
      {L"", {}, not_absolute},
      {L"\\\\server\\share\\pemrow", {}, not_local},
      {L"//server/share/pemrow", {}, not_local},
      {L"\\\\?\\UNC\\server\\share\\pemrow", {}, not_local},
      {L"\\\\.\\C:\\pemrow", {}, not_local},
      {L"\\\\.\\pipe\\pemrow", {}, not_local},
      {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\pemrow", {}, not_local},
  };
  for (const auto& c : cases) {
    auto root = resolve_root(path(c.value));
    std::string shown = platform::to_utf8(c.value);
    if (!c.root.empty()) {
      ASSERT_TRUE(root) << shown << ": " << root.error().text;
      EXPECT_EQ(root->native(), c.root) << shown;
    } else {
      ASSERT_FALSE(root) << shown;
      EXPECT_EQ(root.error().text, c.error) << shown;
      EXPECT_EQ(root.error().cause, nullptr) << shown;
    }
  }
}

TEST(WindowsRoot, TheDefaultRootComesFromLocalAppDataAndIsCheckedLikeAnyOther) {
  Roots roots;
  EXPECT_EQ(resolve_root(std::nullopt)->native(), roots.default_root.native());
  EXPECT_EQ(root_pipe_suffix(roots.default_root), std::nullopt);

  roots.folder.set(L"LOCALAPPDATA", L"\\\\server\\share\\Local");
  EXPECT_EQ(resolve_root(std::nullopt).error().text, not_local);
  roots.folder.set(L"LOCALAPPDATA", L"Local");
  EXPECT_EQ(resolve_root(std::nullopt).error().text, not_absolute);
  roots.folder.set(L"LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(resolve_root(std::nullopt).error().text, "LOCALAPPDATA is not set; supply --root");
  // Without a default every root is hashed.
  EXPECT_TRUE(root_pipe_suffix(roots.default_root));
}

TEST(WindowsRoot, TheDefaultSpelledOtherwiseIsTheDefaultOnceItExists) {
  Roots roots;
  const std::wstring text = roots.default_root.native();
  std::wstring slashes = text;
  for (wchar_t& c : slashes)
    if (c == L'\\') c = L'/';
  const std::wstring last_upper = roots.local.native() + L"\\PEMROW";

  // Missing: the spelling of the missing name decides, after the lexical clean-up.
  EXPECT_EQ(root_pipe_suffix(path(text + L"\\")), std::nullopt);
  EXPECT_EQ(root_pipe_suffix(path(slashes)), std::nullopt);
  EXPECT_TRUE(root_pipe_suffix(path(last_upper)));

  // Existing: its final path is the default's, whatever the spelling.
  std::filesystem::create_directories(roots.default_root);
  for (const std::wstring& spelled : {text + L"\\", slashes, last_upper, upper(text), L"\\\\?\\" + text})
    EXPECT_EQ(root_pipe_suffix(path(spelled)), std::nullopt) << platform::to_utf8(spelled);
}

TEST(WindowsRoot, NormalisedTextsAndTheirSuffixes) {
  Roots roots;
  // A bare drive root loses its separator, whether or not the drive exists.
  EXPECT_EQ(normalize_root(path(L"Q:\\")), "Q:");
  EXPECT_EQ(root_pipe_suffix(path(L"Q:\\")), pipe_suffix_of("Q:"));
  EXPECT_EQ(root_pipe_suffix(path(L"C:\\")), pipe_suffix_of("C:"));

  // Below the last existing folder the letter case is kept, so the roots differ.
  auto a = root_pipe_suffix(roots.folder.dir() / L"Missing" / L"Root");
  auto b = root_pipe_suffix(roots.folder.dir() / L"missing" / L"Root");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& suffix : {*a, *b}) {
    EXPECT_EQ(suffix.size(), 8u);
    EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
  }
  // A non-ASCII name is hashed in UTF-8.
  path accented = roots.folder.dir() / L"caf\u00e9";
  std::filesystem::create_directories(accented);
  std::string normalised = normalize_root(accented);
  EXPECT_NE(normalised.find("caf\xC3\xA9"), std::string::npos) << normalised;
  EXPECT_EQ(root_pipe_suffix(accented), pipe_suffix_of(normalised));
}

TEST(WindowsPipeName, TheDefaultRootsPipesCarryTheHashOfTheUsersSid) {
  Roots roots;
  auto sid = platform::current_user_sid();
  ASSERT_TRUE(sid) << sid.error().text;
  EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
  EXPECT_EQ(pipe_suffix_of("abc"), "ba7816bf");
  EXPECT_EQ(user_pipe_suffix(), pipe_suffix_of(*sid));
  EXPECT_EQ(pipe_path(roots.default_root, docker_pipe), "\\\\.\\pipe\\pemrow-" + pipe_suffix_of(*sid) + "-docker");
  path other = roots.folder.dir() / L"other";
  EXPECT_EQ(pipe_path(other, control_pipe), "\\\\.\\pipe\\pemrow-" + *root_pipe_suffix(other) + "-control");
}

}  // namespace
}  // namespace pemrow::pipes
