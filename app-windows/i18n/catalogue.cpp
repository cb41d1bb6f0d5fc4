#include "app-windows/i18n/catalogue.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app-windows/i18n/builtin_tables.h"

namespace pemrow::i18n {
namespace {

// The built-in texts are generated and checked at build time; one that does not read is a broken
// build, not a condition to carry on from.
[[noreturn]] void broken_tables() {
  std::fputs("the generated i18n tables are valid JSON\n", stderr);
  std::abort();
}

// Every table is kept until exit, so that texts handed out before a language switch stay valid.
// They are listed here rather than merely never freed, and the list itself is never destroyed: a
// reader on another thread may still hold a table while the program ends.
const Table* keep(std::unique_ptr<const Table> table) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<const Table>>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(table));
  return kept->back().get();
}

const Table* parse_builtin(std::string_view locale) {
  auto table = read_table(builtin_table_json(locale));
  if (!table) broken_tables();
  return keep(std::make_unique<const Table>(std::move(*table)));
}

// The current table; null means English. Tables are immutable once stored, so a reader only needs
// the pointer.
std::atomic<const Table*> current_table{nullptr};

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

const Table& table_in_use() {
  const Table* table = current_table.load(std::memory_order_acquire);
  return table ? *table : english_table();
}

struct Found {
  std::string_view text;
  std::string_view locale;
};

// The key's non-empty message in the current table, else in English.
bool find_message(std::string_view key, Found& found) {
  const Table& current = table_in_use();
  if (auto it = current.messages.find(key); it != current.messages.end() && !it->second.empty()) {
    found = {it->second, current.locale};
    return true;
  }
  const Table& english = english_table();
  if (auto it = english.messages.find(key); it != english.messages.end() && !it->second.empty()) {
    found = {it->second, "en-US"};
    return true;
  }
  return false;
}

}  // namespace

std::string_view locale_for_name(std::string_view name) {
  std::string lowered = lower_case(name);
  if (lowered.empty() || lowered.front() == '-' || lowered.front() == '_') return "en-US";
  std::vector<std::string_view> parts;
  std::string_view rest = lowered;
  while (true) {
    std::size_t cut = rest.find_first_of("-_");
    parts.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string_view language = parts.front();
  if (language == "zh") {
    if (parts.size() == 1) return "zh-Hans";
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "cn" || parts[i] == "sg" || parts[i] == "hans") return "zh-Hans";
    }
    return "en-US";
  }
  if (language == "pt") return "pt-BR";
  if (language == "en") return "en-US";
  for (std::string_view code : supported_locales) {
    if (lower_case(code) == language) return code;
  }
  return "en-US";
}

const Table& english_table() {
  static const Table* english = parse_builtin("en-US");
  return *english;
}

void install_table(std::unique_ptr<const Table> table) {
  current_table.store(keep(std::move(table)), std::memory_order_release);
}

void resolve_locale(std::string_view name) {
  std::string_view code = locale_for_name(name);
  const Table* table = code == "en-US" ? &english_table() : parse_builtin(code);
  current_table.store(table, std::memory_order_release);
}

const Table& current_bundle() { return table_in_use(); }

std::string translate(std::string_view key) {
  Found found;
  return find_message(key, found) ? std::string(found.text) : std::string(key);
}

std::string translate_with_args(std::string_view key, std::span<const FormatArg> args) {
  const Table& current = table_in_use();
  if (auto it = current.plurals.find(key); it != current.plurals.end()) {
    return format_message(it->second.format, args, current.locale, &it->second.vars);
  }
  const Table& english = english_table();
  if (auto it = english.plurals.find(key); it != english.plurals.end()) {
    return format_message(it->second.format, args, "en-US", &it->second.vars);
  }
  Found found;
  if (find_message(key, found)) return format_message(found.text, args, found.locale, nullptr);
  return std::string(key);
}

}  // namespace pemrow::i18n
