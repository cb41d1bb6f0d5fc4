#pragma once
// The data root: the folder where the supervisor keeps one engine machine, which also selects the
// supervisor instance the program talks to (its pipe names derive from it).

#include <filesystem>
#include <optional>
#include <string>

#include "core/error/error.h"

namespace pemrow::pipes {

// The data root from the optional --root value; the default when there is none.
Result<std::filesystem::path> resolve_root(const std::optional<std::filesystem::path>& value);

// The absolute local-disk form of a path, or none (a relative path, a network path).
std::optional<std::filesystem::path> to_local_disk_path(const std::filesystem::path& path);

// The canonical form of the deepest existing ancestor, with the rest of the path appended.
std::filesystem::path canonicalize_existing_ancestor(const std::filesystem::path& path);

// The text in which roots are compared and hashed.
std::string normalize_root(const std::filesystem::path& root);

// The pipe-name suffix of a root: none for the default data root.
std::optional<std::string> root_pipe_suffix(const std::filesystem::path& root);

}  // namespace pemrow::pipes
