#pragma once
// Ignore rules: gitignore-like lines that keep paths of a mirrored tree from being mirrored. Two
// built-in rules always apply: the agent's own temporary files and version-control metadata.

#include <string>
#include <string_view>
#include <vector>

namespace pemrow::sync {

// In force until the supervisor sends its own rules.
inline constexpr std::string_view DEFAULT_IGNORE =
    ".git/\nnode_modules/\n.venv/\nvenv/\n__pycache__/\n.pytest_cache/\n.mypy_cache/\n.next/\n.nuxt/\n"
    ".turbo/\n.parcel-cache/\n.svelte-kit/\n";

// The ending of the agent's temporary file names.
inline constexpr std::string_view TEMP_SUFFIX = ".pemrow-sync~";

struct IgnoreRule {
  std::u32string pattern;
  bool negated = false;
  bool dir_only = false;
  bool anchored = false;  // matched against the whole relative path, else against the last name
  bool operator==(const IgnoreRule&) const = default;
};

using IgnoreRules = std::vector<IgnoreRule>;

IgnoreRules parse_rules(std::string_view text);
// The full test: every ancestor first, as a directory; an ignored ancestor ignores the path.
bool is_ignored(const IgnoreRules& rules, std::string_view path, bool is_dir);
// The test of one path without its ancestors.
bool match_path(const IgnoreRules& rules, std::string_view path, bool is_dir);
bool glob_match(std::u32string_view pattern, std::u32string_view text);

std::u32string code_points(std::string_view utf8);

}  // namespace pemrow::sync
