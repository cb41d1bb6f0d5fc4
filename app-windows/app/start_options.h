#pragma once
// What the entry decides once from the command line: the data root, whether the single-instance
// guard is on, whether to quit, and whether the set-up step opens the main window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::app {

struct CommandLine {
  std::optional<std::string> root;  // the argument after the first "--root", when there is one
  bool login_launch = false;
  bool background = false;
  bool quit = false;
};

struct StartOptions {
  std::filesystem::path root;
  bool root_given = false;
  bool quit = false;
  bool show_main_window = true;
};

// Options are whole arguments compared exactly; the program path takes part like any other.
CommandLine read_command_line(const std::vector<std::string>& args);

using RootResolver = std::function<Result<std::filesystem::path>(const std::optional<std::filesystem::path>&)>;

// Resolves the data root. A --root value or a default root that cannot be resolved is an error:
// the program must not fall back to the raw text or to the working folder.
Result<StartOptions> decide_start(const CommandLine& line, const RootResolver& resolve_root);

// Whether the set-up step opens the main window, given the stored startMinimized.
bool shows_main_window(const CommandLine& line, bool start_minimized);

}  // namespace pemrow::app
