/*
 * Finds the user's locale in the environment and rewrites it as a hyphenated name.
 */
#include "app-windows/app/system_locale.h"

#include <cstdlib>

namespace pemrow::app {

std::string locale_name_from(const std::string& value) {
  std::string name = value.substr(0, value.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return "";
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::string system_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first non-empty variable decides: LC_ALL=C gives an empty name even when LANG is set.
    if (const char* value = std::getenv(variable); value && *value) return locale_name_from(value);
  }
  return "";
}

}  // namespace pemrow::app
