#pragma once
// The names of the supervisor's pipes: "\\.\pipe\pemrow-", a suffix that tells data roots (or, for
// the default root, users) apart, a hyphen and the pipe's name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::pipes {

inline constexpr std::string_view docker_pipe = "docker";
inline constexpr std::string_view control_pipe = "control";

// 8 lower-case hex digits: the first 4 bytes of SHA-256 over the text.
std::string pipe_suffix_of(std::string_view text);

// The suffix of a user, from their security identifier; none when the user is unknown.
std::optional<std::string> user_suffix_of(const Result<std::string>& sid);

// The current user's suffix, computed once for the life of the process.
std::optional<std::string> user_pipe_suffix();

// The pipe path text of a pipe under a data root.
std::string pipe_path(const std::filesystem::path& root, std::string_view name);

// The pipe path text with a known suffix (none: the prefix followed directly by the name).
std::string pipe_path_with_suffix(const std::optional<std::string>& suffix, std::string_view name);

}  // namespace pemrow::pipes
