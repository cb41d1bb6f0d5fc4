#pragma once
// The message formatter: printf-like placeholders with positions ("%2$@"), precisions ("%.1f"),
// integer conversions ("%lld") and plural variables ("%#@count@"), rendered by the rules of one
// locale (its plural categories and its decimal separator).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app-windows/i18n/table.h"

namespace pemrow::i18n {

// One argument of a formatted message: a text, a signed 64-bit integer or a 64-bit float.
struct FormatArg {
  std::variant<std::string, std::int64_t, double> value;

  FormatArg(std::string text) : value(std::move(text)) {}
  FormatArg(std::string_view text) : value(std::string(text)) {}
  FormatArg(const char* text) : value(std::string(text)) {}
  FormatArg(std::int64_t number) : value(number) {}
  FormatArg(int number) : value(std::int64_t{number}) {}
  FormatArg(double number) : value(number) {}
};

enum class PluralCategory { one, few, many, other };

std::string_view category_name(PluralCategory category);

// The plural category of a count in a locale, among the categories that locale's texts carry.
PluralCategory plural_category(std::string_view locale, double count);

// True for the locales that write a decimal comma (de, es, fr, pt-BR, ru).
bool uses_decimal_comma(std::string_view locale);

// Renders `format` with `args` (position 1 is the first). `vars` are the plural variables of the
// entry the format came from, or null for a plain message.
std::string format_message(std::string_view format, std::span<const FormatArg> args,
                           std::string_view locale, const TextMap<PluralVar>* vars);

}  // namespace pemrow::i18n
