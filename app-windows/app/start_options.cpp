/*
 * Turns the arguments into flags and these into the start decisions, without touching settings or
 * windows. The root resolver is passed in, so the decisions can be tested without a real data
 * folder.
 */
#include "app-windows/app/start_options.h"

#include <algorithm>

namespace pemrow::app {

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  auto root = std::find(args.begin(), args.end(), "--root");
  // A trailing `--root` has no value and counts as not given. The next argument is taken whatever
  // it looks like.
  if (root != args.end() && std::next(root) != args.end()) line.root = *std::next(root);
  auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  line.login_launch = has("--login-launch");
  line.background = has("--background");
  line.quit = has("--quit");
  return line;
}

Result<StartOptions> decide_start(const CommandLine& line, const RootResolver& resolve_root) {
  StartOptions options;
  options.quit = line.quit;
  if (line.root) {
    auto root = resolve_root(std::filesystem::path(*line.root));
    if (!root) return fail(with_context("--root " + *line.root, root.error()));
    options.root = *root;
    options.root_given = true;
  } else {
    auto root = resolve_root(std::nullopt);
    if (!root) return fail(with_context("the default data root", root.error()));
    options.root = *root;
  }
  return options;
}

bool shows_main_window(const CommandLine& line, bool start_minimized) {
  // `--background` wins over all else; start_minimized matters only for a login launch.
  if (line.background) return false;
  if (line.login_launch) return !start_minimized;
  return true;
}

}  // namespace pemrow::app
