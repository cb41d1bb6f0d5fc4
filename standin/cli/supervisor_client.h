#pragma once
// `pemrow`'s link to the supervisor of its data root: one request line on the supervisor's
// command pipe and its reply line, and starting a supervisor when none serves the root.

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/error/error.h"

namespace pemrow::standin {

// The reply; none when no supervisor serves the root.
Result<std::optional<nlohmann::json>> ask_supervisor(const std::filesystem::path& root, const nlohmann::json& request);

// Starts `pemrow-supervisor` (beside this program) for the root when none serves it, and waits
// until it answers. Its output goes to logs/host.log under the root.
Status ensure_supervisor(const std::filesystem::path& root);

}  // namespace pemrow::standin
