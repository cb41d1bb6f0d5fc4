#include "app-windows/i18n/table.h"

#include <simdjson.h>

#include <fmt/format.h>

namespace pemrow::i18n {
namespace {

namespace dom = simdjson::dom;

Error wrong_kind(std::string_view where, std::string_view expected) {
  return make_error(fmt::format("{}: expected {}", where, expected));
}

Result<TextMap<std::string>> read_texts(dom::element value, std::string_view where) {
  dom::object object;
  if (value.get(object)) return fail(wrong_kind(where, "an object"));
  TextMap<std::string> texts;
  texts.reserve(object.size());
  for (auto [key, text] : object) {
    std::string_view s;
    if (text.get(s)) return fail(wrong_kind(fmt::format("{}.{}", where, key), "a string"));
    texts.insert_or_assign(std::string(key), std::string(s));
  }
  return texts;
}

Result<PluralEntry> read_plural(dom::element value, std::string_view where) {
  dom::object object;
  if (value.get(object)) return fail(wrong_kind(where, "an object"));
  PluralEntry entry;
  bool has_format = false, has_vars = false;
  for (auto [name, member] : object) {
    if (name == "format") {
      std::string_view s;
      if (member.get(s)) return fail(wrong_kind(fmt::format("{}.format", where), "a string"));
      entry.format = std::string(s);
      has_format = true;
    } else if (name == "vars") {
      dom::object vars;
      if (member.get(vars)) return fail(wrong_kind(fmt::format("{}.vars", where), "an object"));
      entry.vars.clear();
      for (auto [var_name, var] : vars) {
        auto var_where = fmt::format("{}.vars.{}", where, var_name);
        dom::object var_object;
        if (var.get(var_object)) return fail(wrong_kind(var_where, "an object"));
        PluralVar plural_var;
        bool has_forms = false;
        for (auto [member_name, forms] : var_object) {
          if (member_name != "forms") continue;
          auto texts = read_texts(forms, var_where + ".forms");
          if (!texts) return fail(texts.error());
          plural_var.forms = std::move(*texts);
          has_forms = true;
        }
        if (!has_forms) return fail(fmt::format("{}: missing member forms", var_where));
        entry.vars.insert_or_assign(std::string(var_name), std::move(plural_var));
      }
      has_vars = true;
    }
  }
  if (!has_format) return fail(fmt::format("{}: missing member format", where));
  if (!has_vars) return fail(fmt::format("{}: missing member vars", where));
  return entry;
}

}  // namespace

Result<Table> read_table(std::string_view json) {
  dom::parser parser;
  dom::element root;
  if (auto error = parser.parse(json.data(), json.size()).get(root)) {
    return fail(fmt::format("table: {}", simdjson::error_message(error)));
  }
  dom::object object;
  if (root.get(object)) return fail(wrong_kind("table", "an object"));
  Table table;
  bool has_locale = false, has_messages = false;
  for (auto [name, member] : object) {
    if (name == "locale") {
      std::string_view s;
      if (member.get(s)) return fail(wrong_kind("table.locale", "a string"));
      table.locale = std::string(s);
      has_locale = true;
    } else if (name == "messages") {
      auto texts = read_texts(member, "table.messages");
      if (!texts) return fail(texts.error());
      table.messages = std::move(*texts);
      has_messages = true;
    } else if (name == "plurals") {
      dom::object plurals;
      if (member.get(plurals)) return fail(wrong_kind("table.plurals", "an object"));
      table.plurals.clear();
      for (auto [key, entry] : plurals) {
        auto plural = read_plural(entry, fmt::format("table.plurals.{}", key));
        if (!plural) return fail(plural.error());
        table.plurals.insert_or_assign(std::string(key), std::move(*plural));
      }
    }
  }
  if (!has_locale) return fail("table: missing member locale");
  if (!has_messages) return fail("table: missing member messages");
  return table;
}

}  // namespace pemrow::i18n
