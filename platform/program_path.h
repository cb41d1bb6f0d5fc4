#pragma once

#include <filesystem>

#include "core/error/error.h"

namespace pemrow::platform {

// The path of the running executable.
Result<std::filesystem::path> running_program_path();

}  // namespace pemrow::platform
