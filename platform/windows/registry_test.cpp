/*
 * Writes, reads and deletes values through registry_set, registry_get and registry_delete against
 * the real hive of the current user, then reads values planted directly with RegSetKeyValueW. Each
 * test owns a TestKey, so an ASSERT that returns early still removes the key. A read has two
 * layers: the outer result says whether the call worked, the inner optional whether a usable value
 * was there.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/wide_text.h"

namespace pemrow::platform {
namespace {

// A key of the test's own under the user's hive, removed afterwards.
struct TestKey {
  std::string key = "Software\\Pemrow\\Test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(::GetTickCount64());
  ~TestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(key).c_str()); }
};

TEST(WindowsRegistry, KeepsTypedValuesAndMatchesNamesWithoutCase) {
  TestKey test;
  auto missing = registry_get(Hive::current_user, test.key, "DockerContextSetUp");
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_FALSE(*missing);

  // Each value would expose a lossy path: 1 << 40 does not fit in 32 bits, the last character
  // needs a surrogate pair in UTF-16, and the binary starts with a zero byte.
  const RegistryValue values[] = {RegistryDword{1}, RegistryQword{1ull << 40}, RegistryString{"caf\xC3\xA9 \xF0\x9F\x90\xB3"},
                                  RegistryString{""}, RegistryBinary{{0, 255, 7}}};
  int n = 0;
  for (const auto& value : values) {
    std::string name = "v" + std::to_string(n++);
    ASSERT_TRUE(registry_set(Hive::current_user, test.key, name, value)) << name;
    auto read = registry_get(Hive::current_user, test.key, name);
    ASSERT_TRUE(read && *read) << name;
    EXPECT_EQ(**read, value) << name;
  }
  EXPECT_EQ(**registry_get(Hive::current_user, test.key, "V0"), RegistryValue(RegistryDword{1}));
  ASSERT_TRUE(registry_delete(Hive::current_user, test.key, "V0"));
  EXPECT_FALSE(*registry_get(Hive::current_user, test.key, "v0"));
  // Deleting succeeds when the value is already gone, and also when the key itself was never made.
  EXPECT_TRUE(registry_delete(Hive::current_user, test.key, "v0"));
  EXPECT_TRUE(registry_delete(Hive::current_user, test.key + "\\Missing", "v0"));
}

TEST(WindowsRegistry, AValueOfAnotherTypeReadsAsItsOwnTypeOrAsAbsent) {
  TestKey test;
  std::wstring key = to_wide(test.key);
  // What another program may have left: a DWORD written as a string, and a multi-string.
  const wchar_t one[] = L"1";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AsText", REG_SZ, one, sizeof one);
  // The literal adds its own terminator, giving the double null that ends a multi-string.
  const wchar_t many[] = L"a\0b\0";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Many", REG_MULTI_SZ, many, sizeof many);
  EXPECT_EQ(**registry_get(Hive::current_user, test.key, "AsText"), RegistryValue(RegistryString{"1"}));
  EXPECT_FALSE(*registry_get(Hive::current_user, test.key, "Many"));
}

}  // namespace
}  // namespace pemrow::platform
