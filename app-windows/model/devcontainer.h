#pragma once
// Whether a container was made for a dev container, and of which kind, from its labels.

#include <map>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace pemrow {

enum class Devcontainer { image, compose };
constexpr auto describe(json::Tag<Devcontainer>) { return json::enumeration<Devcontainer>("image", "compose"); }

// None unless `devcontainer.local_folder` or `devcontainer.config_file` has a non-empty value;
// then compose when `com.docker.compose.project` has a non-empty value, else image.
std::optional<Devcontainer> devcontainer_of(const std::map<std::string, std::string>& labels);

}  // namespace pemrow
