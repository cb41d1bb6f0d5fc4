#pragma once
// A translation table: the texts of one locale, keyed by translation key, and the plural entries
// whose form is chosen by a count. Tables are built once from their JSON text and never change.

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error/error.h"
#include "core/json/json.h"

namespace pemrow::i18n {

// Hashes and compares keys of either string type, so lookups by string_view build no string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The forms of one plural variable, by plural category ("one", "few", "many", "other").
struct PluralVar {
  TextMap<std::string> forms;
};
constexpr auto describe(json::Tag<PluralVar>) {
  return json::record<PluralVar>("PluralVar", json::required("forms", &PluralVar::forms));
}

// A message whose wording depends on a count: the format names its plural variables as
// "%#@name@", each resolved to one of the variable's forms.
struct PluralEntry {
  std::string format;
  TextMap<PluralVar> vars;
};
constexpr auto describe(json::Tag<PluralEntry>) {
  using namespace json;
  return record<PluralEntry>("PluralEntry", required("format", &PluralEntry::format),
                             required("vars", &PluralEntry::vars));
}

struct Table {
  std::string locale;
  TextMap<std::string> messages;
  TextMap<PluralEntry> plurals;
};
constexpr auto describe(json::Tag<Table>) {
  using namespace json;
  return record<Table>("Table", required("locale", &Table::locale), required("messages", &Table::messages),
                       defaulted("plurals", &Table::plurals));
}

// Reads a table from its JSON form {locale, messages, plurals} (or the array of the three);
// `plurals` may be absent, members a record does not name (a variable's `type`) are skipped, and a
// key given twice keeps its later value.
Result<Table> read_table(std::string_view json);

}  // namespace pemrow::i18n
