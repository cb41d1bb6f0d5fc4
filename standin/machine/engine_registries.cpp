/*
 * Builds the text of registries.conf from two fixed loopback registries and a caller's list.
 */
#include "standin/machine/engine_registries.h"

#include <cctype>
#include <set>

namespace pemrow::standin {
namespace {

// Quotes, backslashes and line breaks are refused, so an accepted entry cannot end its TOML
// string.
bool well_formed(std::string_view location) {
  if (location.empty()) return false;
  for (unsigned char c : location)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  return true;
}

}  // namespace

std::string registries_conf(std::string_view extra) {
  // The set drops duplicates and keeps the output order stable.
  std::set<std::string> insecure{"localhost:5000", "127.0.0.1:5000"};
  size_t at = 0;
  while (at < extra.size()) {
    size_t end = extra.find_first_of(", \t\n", at);
    if (end == std::string_view::npos) end = extra.size();
    std::string_view entry = extra.substr(at, end - at);
    // Adjacent separators, as in "a:1, b:2", yield an empty entry, which is refused here.
    if (well_formed(entry)) insecure.emplace(entry);
    at = end + 1;
  }
  std::string text = "unqualified-search-registries = [\"docker.io\"]\n";
  for (const auto& location : insecure)
    text += "\n[[registry]]\nlocation = \"" + location + "\"\ninsecure = true\n";
  return text;
}

}  // namespace pemrow::standin
