// The translation catalogue and the tray glyph: reading a built-in table (beside the same text read
// into the same maps through nlohmann::json), lookups, message formatting with a plural (beside
// ICU's MessageFormat with the same plural), and drawing the tray glyph (beside writing it as PNG).

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unicode/msgfmt.h>

#include <filesystem>
#include <unistd.h>

#include "app-windows/i18n/builtin_tables.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/table.h"
#include "app-windows/theme/glyph.h"

namespace {

using namespace pemrow;

void BM_ReadTable(benchmark::State& state) {
  std::string_view text = i18n::builtin_table_json("en-US");
  for (auto _ : state) benchmark::DoNotOptimize(i18n::read_table(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTable);

// Peer: the same text parsed by nlohmann::json and copied into the same maps.
void BM_ReadTable_NlohmannPeer(benchmark::State& state) {
  std::string_view text = i18n::builtin_table_json("en-US");
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(text);
    i18n::Table table;
    table.locale = parsed["locale"].get<std::string>();
    for (auto& [key, value] : parsed["messages"].items()) table.messages.emplace(key, value.get<std::string>());
    for (auto& [key, value] : parsed["plurals"].items()) {
      i18n::PluralEntry entry;
      entry.format = value["format"].get<std::string>();
      for (auto& [name, var] : value["vars"].items()) {
        i18n::PluralVar plural;
        for (auto& [category, form] : var["forms"].items()) plural.forms.emplace(category, form.get<std::string>());
        entry.vars.emplace(name, std::move(plural));
      }
      table.plurals.emplace(key, std::move(entry));
    }
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTable_NlohmannPeer);

void BM_Translate(benchmark::State& state) {
  i18n::resolve_locale("de");
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate("menubar.statusMenu.openPemrow"));
}
BENCHMARK(BM_Translate);

void BM_TranslateWithArgs_Plural(benchmark::State& state) {
  i18n::resolve_locale("en-US");
  std::int64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate_with_args("count.container", {n++ % 5}));
}
BENCHMARK(BM_TranslateWithArgs_Plural);

// Peer: ICU's MessageFormat with the same plural, pattern parsed once.
void BM_IcuMessageFormat_PluralPeer(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat format(u"{0, plural, one{# container} other{# containers}}", icu::Locale("en", "US"), status);
  std::int64_t n = 0;
  for (auto _ : state) {
    icu::Formattable args[] = {icu::Formattable(static_cast<int64_t>(n++ % 5))};
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.format(args, 1, out, position, status);
    std::string text;
    out.toUTF8String(text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_IcuMessageFormat_PluralPeer);

void BM_DrawTrayGlyph(benchmark::State& state) {
  auto font = theme::load_badge_font();
  theme::GlyphRequest request{{theme::BadgeKind::count, "12"}, false, false, static_cast<int>(state.range(0))};
  for (auto _ : state) benchmark::DoNotOptimize(theme::draw_tray_glyph(request, font.get()));
}
BENCHMARK(BM_DrawTrayGlyph)->Arg(16)->Arg(32);

// Peer: writing the drawn glyph as the PNG file the tray shows.
void BM_WriteTrayPng_Peer(benchmark::State& state) {
  auto font = theme::load_badge_font();
  auto image = theme::draw_tray_glyph({{theme::BadgeKind::count, "12"}, false, false, static_cast<int>(state.range(0))}, font.get());
  auto path = (std::filesystem::temp_directory_path() / ("bench-glyph-" + std::to_string(::getpid()) + ".png")).string();
  for (auto _ : state) benchmark::DoNotOptimize(theme::write_png(image, path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteTrayPng_Peer)->Arg(16)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
