/*
 * Checks locale matching, table switching, text fallback, plural rendering and lookups on several
 * threads, mostly against the built-in tables. The current table is shared by the whole process,
 * so a test that compares texts chooses its language first and goes back to English when done.
 */
#include "app-windows/i18n/catalogue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pemrow::i18n {
namespace {

TEST(ResolveLocale, MapsRequestedNamesOntoTheBuiltInLocales) {
  // Only the first part picks the language, so "es-419" gives "es". For Chinese the later parts
  // decide: "zh-Hans-HK" matches on its script, while "zh-TW" has no accepted part and becomes
  // English. A leading separator leaves the language empty, which also means English.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"de-DE", "de"},     {"DE_at", "de"},       {"fr-CA", "fr"},      {"ru", "ru"},         {"ja-JP", "ja"},
      {"ko-KR", "ko"},     {"tr-TR", "tr"},       {"TR_tr", "tr"},      {"es-419", "es"},     {"pt-PT", "pt-BR"},
      {"pt", "pt-BR"},     {"en-GB", "en-US"},    {"zh", "zh-Hans"},    {"zh-CN", "zh-Hans"}, {"zh_SG", "zh-Hans"},
      {"zh-Hans-HK", "zh-Hans"}, {"ZH-hans", "zh-Hans"}, {"zh-TW", "en-US"}, {"zh-Hant", "en-US"},
      {"", "en-US"},       {"-de", "en-US"},      {"_de", "en-US"},     {"nl-NL", "en-US"},   {"it-IT", "en-US"},
      {"dE", "de"},        {"\xC4\xB0T", "en-US"},  // "İT": full Unicode lower-casing, still not a language here
  };
  for (auto [name, expected] : rows) EXPECT_EQ(locale_for_name(name), expected) << name;
}

TEST(ResolveLocale, InstallsTheTableOfTheChosenLanguage) {
  // Holds only while no earlier test in the same process has left another language current.
  EXPECT_EQ(current_bundle().locale, "en-US");  // nothing chosen yet: English
  resolve_locale("ru-RU");
  EXPECT_EQ(current_bundle().locale, "ru");
  const Table& russian = current_bundle();
  resolve_locale("xx");
  EXPECT_EQ(current_bundle().locale, "en-US");
  // Comparing addresses shows that an unknown name reuses the shared English table; a second
  // parsed copy would pass the locale check too.
  EXPECT_EQ(&current_bundle(), &english_table());
  EXPECT_EQ(russian.locale, "ru");  // an earlier table stays valid after a switch
}

TEST(BuiltinTables, EveryLocaleHoldsTheSameKeys) {
  const Table& english = english_table();
  // Guards against an almost empty English table, with which the comparisons below would prove
  // little.
  EXPECT_GT(english.messages.size(), 1000u);
  for (auto code : supported_locales) {
    resolve_locale(code);
    const Table& table = current_bundle();
    EXPECT_EQ(table.locale, code);
    EXPECT_EQ(table.messages.size(), english.messages.size()) << code;
    // Equal sizes, together with each English key being present, make the two sets of plural keys
    // identical.
    EXPECT_EQ(table.plurals.size(), english.plurals.size()) << code;
    for (const auto& [key, entry] : english.plurals) {
      ASSERT_TRUE(table.plurals.contains(key)) << code << " " << key;
      // "other" is the form the formatter falls back to when the chosen category has no text of
      // its own.
      EXPECT_TRUE(table.plurals.at(key).vars.at("count").forms.contains("other")) << code << " " << key;
    }
  }
}

TEST(Translate, FallsBackToEnglishThenToTheKey) {
  resolve_locale("en-US");
  EXPECT_EQ(translate("common.cancel"), "Cancel");
  EXPECT_EQ(translate("no.such.key"), "no.such.key");
  EXPECT_EQ(translate_with_args("no.such.key", {"x"}), "no.such.key");
  // translate never formats.
  EXPECT_EQ(translate("units.cpuPercent"), "%1$.1f%%");

  // This table holds three messages and no plurals, so other keys have to go through the fallback.
  auto table = std::make_unique<Table>();
  table->locale = "de";
  table->messages["common.cancel"] = "Abbrechen";
  table->messages["units.gigabytes"] = "";  // empty: English text, English number rules
  table->messages["units.megabytes"] = "%1$.1f MB";
  install_table(std::move(table));
  EXPECT_EQ(translate("common.cancel"), "Abbrechen");
  EXPECT_EQ(translate("common.close"), "Close");
  EXPECT_EQ(translate_with_args("units.gigabytes", {1.26}), "1.3 GB");
  // The message comes from the installed table this time, so its locale "de" turns the rounded 1.3
  // into "1,3".
  EXPECT_EQ(translate_with_args("units.megabytes", {1.26}), "1,3 MB");
  // A plural entry the current table lacks comes from English, by English rules.
  EXPECT_EQ(translate_with_args("count.container", {std::int64_t{1}}), "1 container");
  resolve_locale("en-US");
}

TEST(TranslateWithArgs, RendersPluralEntriesAndMessages) {
  resolve_locale("en-US");
  EXPECT_EQ(translate_with_args("count.container", {std::int64_t{1}}), "1 container");
  EXPECT_EQ(translate_with_args("count.container", {std::int64_t{0}}), "0 containers");
  // 2.5 selects the "other" form, and its integer placeholder cuts the number to 2.
  EXPECT_EQ(translate_with_args("count.container", {2.5}), "2 containers");
  EXPECT_EQ(translate_with_args("containers.stopAll.confirm", {std::int64_t{3}}), "Stop 3 containers?");
  EXPECT_EQ(translate_with_args("containers.removeGroupSheet.ofStepsSucceededTheseFailed", {std::int64_t{1}, "0"}),
            "0 of 1 step succeeded. These failed:");
  EXPECT_EQ(translate_with_args("units.gigabytes", {1.26}), "1.3 GB");
  EXPECT_EQ(translate_with_args("units.cpuPercent", {12.34}), "12.3%");
  EXPECT_EQ(translate_with_args("app.windows.failureLine", {"a"}), "a: ");

  resolve_locale("de");
  EXPECT_EQ(translate_with_args("units.gigabytes", {1.26}), "1,3 GB");
  resolve_locale("ru");
  EXPECT_EQ(translate_with_args("units.cpuPercent", {12.34}), "12,3 %");
  resolve_locale("en-US");
}

// Readers may be inside a table at the moment it is replaced; they stay valid because replaced
// tables are kept until exit.
TEST(Catalogue, LookupsRaceLanguageSwitchesSafely) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto text = translate_with_args("count.image", {std::int64_t{2}});
        ASSERT_FALSE(text.empty());
      }
    });
  }
  for (int i = 0; i < 20; ++i) resolve_locale(i % 2 ? "fr" : "ja");
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  resolve_locale("en-US");
}

}  // namespace
}  // namespace pemrow::i18n
