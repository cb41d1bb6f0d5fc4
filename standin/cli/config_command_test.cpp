/*
 * Runs config_get and config_set against a real config.toml in a directory made for each test and
 * removed afterwards. Most tests write a starting file, call a command and check the exit status
 * and the JSON document, often reading the file back through config_get. They cover reports, both
 * ways of giving changes, stale hashes, refusals and the mending of an invalid file.
 */
#include "standin/cli/config_command.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pemrow::standin {
namespace {

class ConfigCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run in parallel out of each other's
    // directories.
    root = std::filesystem::temp_directory_path() / ("standin-config-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call reads it.
  void write(const std::string& text) { std::ofstream(root / "config.toml") << text; }
  // Needs a valid file: a failure reply has no hash at the top level, and converting the resulting
  // null to a string throws.
  std::string hash() { return config_get(root, limits, std::nullopt).document["hash"]; }

  std::filesystem::path root;
  // The first pair bounds cpus to 1 to 8, so 6 is accepted below and 99 refused.
  HostLimits limits{{1, 8}, {1, 16}, {8, 100}, std::nullopt};
};

TEST_F(ConfigCommand, GetReportsValuesLimitsAndWhatNeedsARestart) {
  write("cpus = 2\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  // The applied settings differ from the file in cpus (4 against 2) and sync_binds (false against
  // true), so just these two need a restart.
  auto reply = config_get(root, limits, MachineConfig{4, 4, 64, false});
  ASSERT_EQ(reply.status, exit_ok);
  EXPECT_EQ(reply.document["values"], nlohmann::json::parse(R"({"cpus":2,"memory_gib":4,"disk_gib":64,"sync_binds":true})"));
  EXPECT_EQ(reply.document["limits"]["cpus"], nlohmann::json::parse(R"({"min":1,"max":8})"));
  EXPECT_EQ(reply.document["restart_required"], nlohmann::json::parse(R"(["cpus","sync_binds"])"));
  EXPECT_EQ(reply.document["hash"].get<std::string>().size(), 64u);
}

TEST_F(ConfigCommand, GetOfAMissingOrInvalidFileIsAFailureRecord) {
  auto missing = config_get(root, limits, std::nullopt);
  EXPECT_EQ(missing.status, exit_failed);
  EXPECT_EQ(missing.document["error"]["code"], "not_initialized");
  write("cpus = x\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  auto invalid = config_get(root, limits, std::nullopt);
  EXPECT_EQ(invalid.status, exit_refused);
  EXPECT_EQ(invalid.document["error"]["code"], "config_invalid");
  EXPECT_EQ(invalid.document["error"]["key"], "cpus");
  EXPECT_TRUE(invalid.document["error"]["limits"].is_object());
}

TEST_F(ConfigCommand, SetTakesBothArgumentOrders) {
  write("cpus = 2\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  auto by_argument = config_set(root, limits, {"--json", "--expect-hash", hash(), "sync_binds=false"}, "");
  ASSERT_EQ(by_argument.status, exit_ok) << by_argument.document;
  EXPECT_EQ(by_argument.document["values"]["sync_binds"], false);
  // The hash is read again here because the set above changed the file; the earlier one would be a
  // conflict.
  auto by_input = config_set(root, limits, {"--expect-hash", hash(), "--json", "--stdin"}, R"({"cpus":6,"memory_gib":8})");
  ASSERT_EQ(by_input.status, exit_ok) << by_input.document;
  // disk_gib was never set and sync_binds keeps the false written by the first call, which shows
  // that a set leaves other keys alone.
  EXPECT_EQ(by_input.document["values"], nlohmann::json::parse(R"({"cpus":6,"memory_gib":8,"disk_gib":64,"sync_binds":false})"));
  // Without --expect-hash the change is made whatever the file holds.
  auto without_hash = config_set(root, limits, {"--json", "sync_binds=true"}, "");
  EXPECT_EQ(without_hash.status, exit_ok);
}

TEST_F(ConfigCommand, StaleHashIsAConflictAndNothingIsWritten) {
  write("cpus = 2\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  // Taken before cpus=3 is written, so it is out of date by the time it is used.
  std::string read_hash = hash();
  ASSERT_EQ(config_set(root, limits, {"--json", "cpus=3"}, "").status, exit_ok);
  auto stale = config_set(root, limits, {"--json", "--expect-hash", read_hash, "cpus=4"}, "");
  EXPECT_EQ(stale.status, exit_conflict);
  EXPECT_NE(stale.document["error"]["message"].get<std::string>().find("changed since it was read"), std::string::npos);
  // The conflict reports the hash of the file as it is now, not the one the caller sent.
  EXPECT_EQ(stale.document["error"]["hash"], hash());
  EXPECT_EQ(config_get(root, limits, std::nullopt).document["values"]["cpus"], 3);
}

TEST_F(ConfigCommand, RefusalsNameTheKey) {
  write("cpus = 2\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* code;
    // Null stands for a refusal that no single key caused.
    nlohmann::json key;
  };
  // Only cpus=99 gets as far as the file, since it is a proper number and fails at the limits. The
  // others are refused while the arguments or the input are read.
  const Case cases[] = {
      {{"--json", "cpus=99"}, "", "invalid_value", "cpus"},
      {{"--json", "cpus=two"}, "", "invalid_value", "cpus"},
      {{"--json", "colour=red"}, "", "unknown_key", "colour"},
      {{"--json", "--stdin"}, R"({"memory_gib":1.5})", "invalid_value", "memory_gib"},
      {{"--json", "--stdin"}, "[1]", "invalid_argument", nullptr},
      {{"--json"}, "", "invalid_argument", nullptr},
      {{"--json", "--expect-hash"}, "", "invalid_argument", nullptr},
  };
  for (const auto& c : cases) {
    auto reply = config_set(root, limits, c.args, c.input);
    EXPECT_EQ(reply.status, exit_refused) << reply.document;
    EXPECT_EQ(reply.document["error"]["code"], c.code) << reply.document;
    // The default makes a missing key and a null key compare alike.
    EXPECT_EQ(reply.document["error"].value("key", nlohmann::json()), c.key) << reply.document;
  }
}

TEST_F(ConfigCommand, AnInvalidFileCanBeMendedByTheKeyAtFault) {
  write("cpus = x\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n");
  // This works because config_set does not parse the old text: it applies the change first and
  // parses the result, in which cpus is valid.
  auto mended = config_set(root, limits, {"--json", "--stdin"}, R"({"cpus":2})");
  ASSERT_EQ(mended.status, exit_ok) << mended.document;
  EXPECT_EQ(config_get(root, limits, std::nullopt).status, exit_ok);
}

}  // namespace
}  // namespace pemrow::standin
