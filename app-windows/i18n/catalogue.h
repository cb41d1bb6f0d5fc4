#pragma once
// The translation catalogue: the built-in tables of the ten interface languages, the choice of the
// current language, and the lookup of texts with their fallbacks (current language, then English,
// then the key itself). Lookups run on any thread.

#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app-windows/i18n/format_message.h"
#include "app-windows/i18n/table.h"

namespace pemrow::i18n {

// The interface languages, in the order a requested language part is matched against them.
inline constexpr std::array<std::string_view, 10> supported_locales = {
    "en-US", "zh-Hans", "ja", "de", "fr", "es", "pt-BR", "ko", "ru", "tr"};

// The supported locale a requested locale name maps to ("de-AT" gives "de", "zh-TW" "en-US").
std::string_view locale_for_name(std::string_view name);

// Makes the language chosen for `name` the current one; its table is parsed anew each time.
void resolve_locale(std::string_view name);

// Makes `table` the current one. Tables are kept until exit, so references handed out stay valid.
void install_table(std::unique_ptr<const Table> table);

// The English table, parsed once on first use and shared by every fallback.
const Table& english_table();

// The current table (the English one until a language is chosen).
const Table& current_bundle();

// The text of a key in the current language, else in English, else the key; never formatted.
std::string translate(std::string_view key);

// A key's plural entry or message rendered with the arguments, by the rules of the table it came
// from; the key itself, unformatted, when no table holds it.
std::string translate_with_args(std::string_view key, std::span<const FormatArg> args);
inline std::string translate_with_args(std::string_view key, std::initializer_list<FormatArg> args) {
  return translate_with_args(key, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace pemrow::i18n
