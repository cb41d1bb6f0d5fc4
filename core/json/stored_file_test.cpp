/*
 * Exercises loading and saving of a small record on real files, each test in its own temporary
 * folder. The fixture makes that folder before a test and removes it with its contents afterwards.
 */
#include "core/json/stored_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pemrow::json {
namespace {

struct Prefs {
  bool on = true;
  std::optional<std::string> word;
};
constexpr auto describe(Tag<Prefs>) { return record<Prefs>("Prefs", defaulted("on", &Prefs::on), defaulted("word", &Prefs::word)); }

class StoredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/pemrow-stored-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void put(const std::string& text) { std::ofstream(dir_ / "p.json", std::ios::binary) << text; }
  std::filesystem::path dir_;
};

TEST_F(StoredFile, LoadGivesDefaultsOnAnyFailureAndLeavesTheFile) {
  // The last text sets `on` to false before its stray x, so getting true back shows that a partly
  // read record is dropped for the defaults.
  for (const char* text : {"", "null", R"({"on":1})", "{\"word\":\"\xff\"}", R"({"on":false} x)"}) {
    put(text);
    Prefs p = load_stored<Prefs>(dir_, "p.json");
    EXPECT_TRUE(p.on) << text;
    EXPECT_EQ(read_whole_file(dir_ / "p.json"), text);
  }
  EXPECT_TRUE(load_stored<Prefs>(dir_ / "missing", "p.json").on);
  // The unknown member `other` is passed over, and the absent `on` does not fail the read.
  put(R"({"word":"de","other":[1]})");
  EXPECT_EQ(load_stored<Prefs>(dir_, "p.json").word, "de");
}

TEST_F(StoredFile, SaveCreatesTheFolderAndReplacesTheFileWhole) {
  auto folder = dir_ / "a" / "b";
  ASSERT_TRUE(save_stored(folder, "p.json", Prefs{.on = false}));
  EXPECT_EQ(read_whole_file(folder / "p.json"), "{\n  \"on\": false,\n  \"word\": null\n}");
  EXPECT_FALSE(std::filesystem::exists(folder / "p.json.tmp"));
  ASSERT_TRUE(save_stored(folder, "p.json", Prefs{.word = "x"}));
  EXPECT_EQ(load_stored<Prefs>(folder, "p.json").word, "x");
}

TEST_F(StoredFile, AFailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(save_stored(dir_, "p.json", Prefs{.word = "old"}));
  // A directory under the temporary's name makes opening it for writing fail, before the target is
  // touched.
  std::filesystem::create_directory(dir_ / "p.json.tmp");  // the temporary cannot be written
  auto saved = save_stored(dir_, "p.json", Prefs{.word = "new"});
  ASSERT_FALSE(saved);
  EXPECT_NE(long_text(saved.error()).find("p.json.tmp"), std::string::npos);
  EXPECT_EQ(load_stored<Prefs>(dir_, "p.json").word, "old");
  // A folder that cannot be created fails too.
  put("x");
  // Here `p.json` is a regular file, so no folder can be made beneath it.
  EXPECT_FALSE(save_stored(dir_ / "p.json" / "sub", "q.json", Prefs{}));
}

}  // namespace
}  // namespace pemrow::json
