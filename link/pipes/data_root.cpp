/*
 * Turns the --root option, or the default folder, into a checked local path, and a root into the
 * text and pipe suffix that identify it. Two forms are kept apart: resolve_root returns the
 * absolute form with links unresolved, while normalize_root resolves them, so that a folder and a
 * link to it compare equal.
 */
#include "link/pipes/data_root.h"

#include <vector>

#include "link/pipes/pipe_name.h"
#include "platform/path_rules.h"

namespace pemrow::pipes {
namespace {

constexpr const char* not_local_text = "--root must be on a local disk (C:\\\u2026), not a network or device path";

}  // namespace

Result<std::filesystem::path> resolve_root(const std::optional<std::filesystem::path>& value) {
  std::filesystem::path candidate;
  if (value) {
    candidate = *value;
  } else {
    auto base = platform::local_app_data();
    if (!base) return fail("LOCALAPPDATA is not set; supply --root");
    candidate = *base / "Pemrow";
  }
  if (!platform::is_absolute_path(candidate)) return fail("--root must be absolute");
  auto local = to_local_disk_path(candidate);
  if (!local) return fail(not_local_text);
  // A local path whose folder is a link into a network file system is no local root either.
  if (!to_local_disk_path(canonicalize_existing_ancestor(*local))) return fail(not_local_text);
  return *local;
}

std::optional<std::filesystem::path> to_local_disk_path(const std::filesystem::path& path) {
  return platform::to_local_disk_path(path);
}

// Climbs until final_path succeeds, then puts the collected names back, outermost first. With /d/l
// a link to an empty /d/a, the path /d/l/M/x fails twice, collects x and M, and gives /d/a/M/x.
std::filesystem::path canonicalize_existing_ancestor(const std::filesystem::path& path) {
  std::filesystem::path ancestor = path;
  std::vector<std::filesystem::path> below;  // the names under the ancestor, innermost first
  for (;;) {
    if (auto canonical = platform::final_path(ancestor)) {
      // A canonical path with no local form is kept as it is, so that the second check in
      // resolve_root can refuse it.
      std::filesystem::path result = to_local_disk_path(*canonical).value_or(*canonical);
      for (auto name = below.rbegin(); name != below.rend(); ++name) result /= *name;
      return result;
    }
    // Nothing is left to climb (a bare root or an empty path), so the path comes back unchanged.
    if (!ancestor.has_relative_path()) return path;
    if (!ancestor.filename().empty()) below.push_back(ancestor.filename());
    ancestor = ancestor.parent_path();
  }
}

std::string normalize_root(const std::filesystem::path& root) {
  std::filesystem::path local = to_local_disk_path(root).value_or(root);
  return platform::root_text(canonicalize_existing_ancestor(local));
}

std::optional<std::string> root_pipe_suffix(const std::filesystem::path& root) {
  std::string given = normalize_root(root);
  // Both sides are normalised, so a link to the default root counts as the default. If no default
  // can be resolved, the given root is hashed like any other.
  if (auto default_root = resolve_root(std::nullopt); default_root && normalize_root(*default_root) == given)
    return std::nullopt;
  return pipe_suffix_of(given);
}

}  // namespace pemrow::pipes
