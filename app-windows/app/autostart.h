#pragma once
// Start with the desktop session: an XDG autostart entry, pemrow.desktop in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), whose Exec line starts the running
// program with --login-launch. It exists exactly while the preference is on.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error/error.h"

namespace pemrow::app {

// The folder holding the autostart entries.
std::filesystem::path autostart_folder();

// The Exec value that starts `program` with --login-launch, quoted by the desktop-entry rules so
// that any path (spaces, quotes, dollar signs, percent signs) starts the same program file.
std::string autostart_exec(const std::filesystem::path& program);

// With an Exec value, writes the entry named `name` (tmp, flush, rename); without, removes it
// (a missing entry counts as removed).
Status apply_start_with_login(const std::string& name, const std::optional<std::string>& exec);

}  // namespace pemrow::app
