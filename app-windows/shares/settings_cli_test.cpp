// The mirroring switch over the stand-in's real `pemrow config`: read, written against the hash,
// and a write that another writer overtook between its read and its write, retried with a fresh
// hash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app-windows/pipes/run_cli.h"
#include "app-windows/shares/settings.h"
#include "core/runtime/runtime.h"
#include "tests/test_env/test_env.h"

namespace pemrow::shares {
namespace {

using runtime::block_on;

struct RealCli {
  std::filesystem::path root = std::filesystem::path(::testing::TempDir()) /
                               ("shares-cli-" + std::to_string(getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  SharesStore store;
  int changes = 0;
  // Runs once before the first `config set` this runner sees, as another writer would.
  std::function<Task<void>()> before_first_write;
  int writes = 0;

  RealCli() {
    std::filesystem::create_directories(root);
    std::ofstream(root / "config.toml") << "cpus = 2\nmemory_gib = 2\ndisk_gib = 8\nsync_binds = true\n";
  }
  ~RealCli() { std::filesystem::remove_all(root); }

  Task<Result<std::string>> run(std::vector<std::string> args) {
    if (args.size() > 1 && args[1] == "set" && writes++ == 0 && before_first_write) co_await before_first_write();
    co_return co_await pipes::run_cli_program(PEMROW_CLI_PATH, root, std::move(args));
  }
  SettingsContext context() {
    return {[this](std::vector<std::string> args) { return run(std::move(args)); }, &store, [this] { ++changes; }};
  }
};

TEST(SyncSettingCli, ReadsAndWritesTheRealConfiguration) {
  RealCli cli;
  auto first = block_on(shares_settings(cli.context()));
  ASSERT_FALSE(first.error) << *first.error;
  ASSERT_TRUE(first.available);
  EXPECT_TRUE(first.on);
  EXPECT_EQ(cli.store.snapshot().sync_binds, true);

  auto off = block_on(shares_settings_set(cli.context(), false));
  EXPECT_FALSE(off.error) << off.error.value_or("");
  EXPECT_TRUE(off.available);
  EXPECT_FALSE(off.on);
  EXPECT_EQ(cli.store.snapshot().sync_binds, false);
  auto on = block_on(shares_settings_set(cli.context(), true));
  EXPECT_TRUE(on.on);
  EXPECT_EQ(block_on(shares_settings(cli.context())).on, true);
}

TEST(SyncSettingCli, AWriteOvertakenByAnotherIsRetriedWithAFreshHash) {
  RealCli cli;
  ASSERT_TRUE(block_on(shares_settings(cli.context())).available);
  cli.before_first_write = [&cli]() -> Task<void> {
    // Another writer changes the configuration after our read: our hash is now stale.
    std::vector<std::string> args = {std::string("config"), std::string("set"), std::string("--json"), std::string("cpus=1")};
    auto other = co_await pipes::run_cli_program(PEMROW_CLI_PATH, cli.root, std::move(args));
    EXPECT_TRUE(other) << long_text(other.error());
  };
  auto view = block_on(shares_settings_set(cli.context(), false));
  EXPECT_FALSE(view.error) << view.error.value_or("");
  EXPECT_FALSE(view.on);
  EXPECT_EQ(cli.writes, 2);
  auto config = block_on(read_share_settings(cli.context().run));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["values"]["cpus"], 1);
}

}  // namespace
}  // namespace pemrow::shares
