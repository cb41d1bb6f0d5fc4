#pragma once
// Keeps the Docker context that points command-line tools at the engine: checked once per start
// for the default data root, installed when missing or stale. The first successful installation
// may select it and is remembered in the user's registry.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/task.h"

namespace pemrow::docker_context {

// Starts the check as a task when `root` is the default data root; does nothing otherwise.
void spawn_docker_context_setup(const std::filesystem::path& root);

// The check itself, with the supervisor's program at its usual place.
Task<void> check_docker_context(std::filesystem::path root);
// The check with a given program (tests and stand-ins).
Task<void> check_docker_context_with(std::filesystem::path program, std::filesystem::path root);

// The arguments of the install run, or none when the context is in place.
std::optional<std::vector<std::string>> context_install_args(const std::optional<nlohmann::json>& status,
                                                             bool first_time);

bool is_docker_context_set_up();
void mark_docker_context_set_up();

}  // namespace pemrow::docker_context
