/*
 * Pins down the naming rules with exact strings: which characters and device names are changed,
 * where a number goes, how long names are cut, and how case is folded. Only the test of unique
 * names touches the disk, because that function looks at what stands in a folder.
 */
#include "app-windows/files/extract/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

TEST(FileNames, SanitizeMakesEveryNameValidOnWindows) {
  // The device check looks at the text before the first full stop, so "nul.tar.gz" counts as NUL,
  // and the "_" goes at the very end. COM10 has two digits and ".con" starts with a full stop, so
  // neither counts.
  const std::pair<const char*, const char*> cases[] = {
      {"con", "con_"},           {"LPT9.log", "LPT9.log_"},   {"Com1.txt", "Com1.txt_"},
      {"COM10", "COM10"},        {"name. . ", "name"},        {"...", "_"},
      {"a\\b", "a_b"},           {"a:b", "a_b"},              {"a?b*c|d\"e<f>g", "a_b_c_d_e_f_g"},
      {"tab\there", "tab_here"}, {".con", ".con"},            {"", "_"},
      {"conin$", "conin$_"},     {"\x7f" "é", "\x7f" "é"},   {"nul.tar.gz", "nul.tar.gz_"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(sanitize_file_name(name), expected) << name;
}

TEST(FileNames, NumberedNamesPutTheNumberBeforeAFileExtension) {
  EXPECT_EQ(numbered_name("report.tar.gz", false, 2), "report.tar (2).gz");
  EXPECT_EQ(numbered_name("photos.old", true, 2), "photos.old (2)");
  EXPECT_EQ(numbered_name(".bashrc", false, 2), ".bashrc (2)");
  EXPECT_EQ(numbered_name("Makefile", false, 12), "Makefile (12)");
}

TEST(FileNames, NamesAreCutToOneFileNameKeepingExtensionAndNumber) {
  const std::string e3 = "\u20ac";  // three bytes
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += e3;
  // The 300 bytes of euros are cut to 255, exactly 85 characters; with ".gz" kept, 252 bytes or 84
  // characters remain. The 301-byte extension after "con" is too long to keep, so the whole name
  // is cut to 254 bytes, leaving one for the "_".
  const std::pair<std::string, std::string> sanitized[] = {
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::string(255, 'a')},
      {euros, euros.substr(0, 255)},
      {euros + ".tar.gz", euros.substr(0, 252) + ".gz"},
      {"." + std::string(300, 'r'), "." + std::string(254, 'r')},
      {std::string(253, 'a') + ". .x", std::string(253, 'a') + ".x"},
      {std::string(254, 'a') + " x", std::string(254, 'a')},  // no trailing space left
      // A device name keeps the "_" that makes it valid.
      {"con." + std::string(300, 'x'), "con." + std::string(250, 'x') + "_"},
  };
  for (const auto& [name, expected] : sanitized) {
    EXPECT_EQ(sanitize_file_name(name), expected) << name.size();
    EXPECT_LE(sanitize_file_name(name).size(), 255u);
  }
  EXPECT_EQ(numbered_name(std::string(251, 'f') + ".txt", false, 2), std::string(247, 'f') + " (2).txt");
  EXPECT_EQ(numbered_name(std::string(255, 'd'), true, 12), std::string(250, 'd') + " (12)");
  // The number takes 4 of 255 bytes; 251 is no character boundary, so the cut falls to 249.
  EXPECT_EQ(numbered_name(euros.substr(0, 255), false, 3), euros.substr(0, 249) + " (3)");
}

TEST(FileNames, UniqueNameSkipsWhatStandsInTheFolderDanglingLinksIncluded) {
  testing::TestEnv env;
  auto folder = env.dir() / "Downloads";
  std::filesystem::create_directories(folder / "build");
  std::ofstream(folder / "report.txt") << "x";
  // The dangling link occupies number 2, so the next free name is number 3.
  std::filesystem::create_symlink("nowhere", folder / "report (2).txt");
  EXPECT_EQ(unique_file_name(folder, "build", true), (folder / "build (2)").string());
  EXPECT_EQ(unique_file_name(folder, "report.txt", false), (folder / "report (3).txt").string());
  EXPECT_EQ(unique_file_name(folder, "fresh:name", false), (folder / "fresh_name").string());
}

TEST(FileNames, FoldCaseUsesOnlySingleCharacterMappings) {
  EXPECT_EQ(fold_case("README"), "readme");
  // Characters are mapped one by one, so the last sigma does not take its word-final form.
  EXPECT_EQ(fold_case("ÄÖÜ ΣΑΣ"), "äöü σασ");
  EXPECT_EQ(fold_case("\u0130"), "\u0130");  // its lower case is two characters
  // Outside the 16-bit range, so the mapping passes through a surrogate pair.
  EXPECT_EQ(fold_case("\U00010400"), "\U00010428");
  // The literal is split because "A" would otherwise be read as part of the hex escape.
  EXPECT_EQ(fold_case("bad\xff" "A"), "bad\xff" "a");
}

}  // namespace
}  // namespace pemrow::files
