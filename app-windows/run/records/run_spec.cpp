/*
 * Reduces a container's environment to the entries that neither its image nor the engine's
 * defaults account for, comparing whole KEY=VALUE texts.
 */
#include "app-windows/run/records/run_spec.h"

#include <algorithm>

namespace pemrow {

std::vector<std::string> edit_environment(const std::vector<std::string>& container_env,
                                          const std::vector<std::string>& image_env, bool tty) {
  static constexpr std::string_view default_path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  // The prefixes end in "=", so a variable such as PATHEXT does not count as PATH.
  const auto image_sets = [&](std::string_view prefix) {
    return std::any_of(image_env.begin(), image_env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  };
  const bool image_path = image_sets("PATH=");
  const bool image_term = image_sets("TERM=");
  std::vector<std::string> out;
  for (const std::string& entry : container_env) {
    // An entry that gives an image variable another value differs as text and is kept.
    if (std::find(image_env.begin(), image_env.end(), entry) != image_env.end()) continue;
    if (entry == default_path && !image_path) continue;
    if (entry == "TERM=xterm" && tty && !image_term) continue;
    out.push_back(entry);
  }
  return out;
}

}  // namespace pemrow
