/*
 * Turns ignore text into rules and decides whether a path is kept out of the mirror. parse_rules
 * cuts the text into lines and stores each pattern as code points, so that glob_match compares
 * whole characters and "?" takes one "é", not one byte. is_ignored asks match_path about each
 * ancestor and then the path itself. match_path tries the built-in names first, then lets the
 * rules vote in file order. No state is kept between calls.
 */
#include "core/sync/ignore/ignore.h"

namespace pemrow::sync {
namespace {

// Compares ASCII letters without case, so ".GIT" and ".Git" count as ".git". The suffix test is
// exact, and a name that is nothing but the suffix also matches.
bool is_builtin_ignored(std::string_view name) {
  if (name.size() >= TEMP_SUFFIX.size() && name.ends_with(TEMP_SUFFIX)) return true;
  if (name.size() != 4) return false;
  static constexpr char git[] = ".git";
  for (int i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != git[i]) return false;
  }
  return true;
}

}  // namespace

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > n) {
      // Not UTF-8: keep the byte apart from every real character.
      out.push_back(0xDC00 + b);
      ++i;
      continue;
    }
    // The lead byte gives its low bits and each later byte six more: C3 A9 starts as 3, then (3 <<
    // 6) | 0x29 gives 0xE9, "é".
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

IgnoreRules parse_rules(std::string_view text) {
  IgnoreRules rules;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    // The CR of a CR LF ending, then one further CR.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Comments are recognised before trailing spaces are cut and without skipping leading ones, so
    // " #x" is a pattern.
    if (line.empty() || line.front() == '#') continue;
    while (line.ends_with(' ') && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.remove_suffix(1);
    if (line.empty()) continue;
    IgnoreRule rule;
    if (line.front() == '!') {
      rule.negated = true;
      line.remove_prefix(1);
      if (line.empty()) continue;
    }
    // Only an escape of a leading "#" or "!" is resolved here; other backslashes stay in the
    // pattern for glob_match to read.
    if (line.size() >= 2 && line[0] == '\\' && (line[1] == '#' || line[1] == '!')) line.remove_prefix(1);
    if (line.ends_with('/')) {
      rule.dir_only = true;
      line.remove_suffix(1);
      if (line.empty()) continue;
    }
    // Must run after the final "/" is cut and before the leading one is: "build/" stays
    // unanchored, while "/build" and "a/b" are anchored.
    rule.anchored = line.find('/') != std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    rule.pattern = code_points(line);
    rules.push_back(std::move(rule));
  }
  return rules;
}

bool match_path(const IgnoreRules& rules, std::string_view path, bool is_dir) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (is_builtin_ignored(name)) return true;
  bool ignored = false;
  std::u32string whole, last;
  bool decoded_whole = false, decoded_last = false;
  for (const IgnoreRule& rule : rules) {
    if (rule.dir_only && !is_dir) continue;
    // Each form of the path is decoded at most once, and only when a rule needs it.
    if (rule.anchored && !decoded_whole) whole = code_points(path), decoded_whole = true;
    if (!rule.anchored && !decoded_last) last = code_points(name), decoded_last = true;
    if (glob_match(rule.pattern, rule.anchored ? whole : last)) ignored = !rule.negated;
  }
  return ignored;
}

bool is_ignored(const IgnoreRules& rules, std::string_view path, bool is_dir) {
  // For "a/b/c" this tests "a" and "a/b" as directories before the path itself, so a later
  // "!a/b/c" has no effect once "a" is ignored.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (match_path(rules, path.substr(0, slash), true)) return true;
  return match_path(rules, path, is_dir);
}

}  // namespace pemrow::sync
