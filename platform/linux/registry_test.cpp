/*
 * Exercises the registry functions against the single store file they share. The tests cover typed
 * values and name matching on one thread, then many writers at once, then a watch and a store
 * whose text cannot be parsed. Results are checked in two layers: the outer one says whether the
 * store could be read, the inner one whether the value exists.
 */
#include "platform/registry.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

constexpr std::string_view key = "Software\\Pemrow\\Pemrow";

TEST(Registry, KeepsTypedValuesAcrossReadsAndMatchesNamesWithoutCase) {
  testing::TestEnv env;
  auto missing = registry_get(Hive::current_user, key, "DockerContextSetUp");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(registry_set(Hive::current_user, key, "DockerContextSetUp", RegistryDword{1}));
  ASSERT_TRUE(registry_set(Hive::current_user, key, "Name", RegistryString{"x y"}));
  // 1 << 40 does not fit in 32 bits, so a backend that narrowed it would fail the comparison
  // below.
  ASSERT_TRUE(registry_set(Hive::local_machine, "SOFTWARE\\Other", "Build", RegistryQword{1ull << 40}));
  ASSERT_TRUE(registry_set(Hive::current_user, key, "Blob", RegistryBinary{{0, 255, 7}}));

  EXPECT_EQ(**registry_get(Hive::current_user, "software\\pemrow\\PEMROW", "dockercontextsetup"),
            RegistryValue(RegistryDword{1}));
  EXPECT_EQ(**registry_get(Hive::current_user, key, "Name"), RegistryValue(RegistryString{"x y"}));
  EXPECT_EQ(**registry_get(Hive::local_machine, "SOFTWARE\\Other", "Build"), RegistryValue(RegistryQword{1ull << 40}));
  EXPECT_EQ(**registry_get(Hive::current_user, key, "Blob"), RegistryValue(RegistryBinary{{0, 255, 7}}));
  // Hives are apart.
  EXPECT_FALSE(*registry_get(Hive::local_machine, key, "Name"));

  // Writing under another spelling must replace the value, type included: the dword 1 becomes the
  // string "1".
  ASSERT_TRUE(registry_set(Hive::current_user, key, "DOCKERCONTEXTSETUP", RegistryString{"1"}));
  EXPECT_EQ(**registry_get(Hive::current_user, key, "DockerContextSetUp"), RegistryValue(RegistryString{"1"}));
  ASSERT_TRUE(registry_delete(Hive::current_user, key, "dockercontextsetup"));
  EXPECT_FALSE(*registry_get(Hive::current_user, key, "DockerContextSetUp"));
  EXPECT_TRUE(registry_delete(Hive::current_user, key, "DockerContextSetUp"));
  EXPECT_FALSE(std::filesystem::exists(registry_file().string() + ".tmp"));
}

TEST(Registry, ConcurrentWritersLoseNoValue) {
  testing::TestEnv env;
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([i] {
      // Names do not overlap: writer 3 sets v30 to v39. Every set rewrites the shared file, so an
      // unguarded read and write would drop another writer's names.
      for (int j = 0; j < 10; ++j)
        ASSERT_TRUE(registry_set(Hive::current_user, key, "v" + std::to_string(i * 10 + j), RegistryDword{1}));
    });
  for (auto& writer : writers) writer.join();
  for (int n = 0; n < 80; ++n) EXPECT_TRUE(*registry_get(Hive::current_user, key, "v" + std::to_string(n))) << n;
}

TEST(Registry, AnUnreadableStoreIsAnErrorAndAWatchSeesChanges) {
  testing::TestEnv env;
  auto watch = RegistryWatch::open();
  ASSERT_TRUE(watch) << watch.error().text;
  EXPECT_FALSE(*watch->wait(std::chrono::milliseconds(0)));
  ASSERT_TRUE(registry_set(Hive::current_user, key, "A", RegistryDword{2}));
  // The change came before this call, so the watch has to remember it.
  EXPECT_TRUE(*watch->wait(std::chrono::seconds(10)));

  // The temporary stream closes at the end of this statement, so the text is on file before the
  // next read.
  std::ofstream(registry_file()) << "{ not json";
  EXPECT_FALSE(registry_get(Hive::current_user, key, "A"));
  // A set must fail too, not replace the unreadable store with a new one.
  EXPECT_FALSE(registry_set(Hive::current_user, key, "A", RegistryDword{3}));
}

}  // namespace
}  // namespace pemrow::platform
