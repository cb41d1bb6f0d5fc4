#pragma once
// The image a re-create pins, asked of the engine.

#include <string>

#include <nlohmann/json.hpp>

#include "core/runtime/task.h"

namespace pemrow::commands {

// The configured reference while it still names the image the container runs, else the image id.
// A failed look-up is not reported; it pins the id.
Task<std::string> pinned_image(std::string docker_pipe, const nlohmann::json& inspect);

}  // namespace pemrow::commands
