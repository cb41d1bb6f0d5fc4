/*
 * Builds the environment handed to a child: the parent's variables, less the withheld names and
 * those the caller sets, followed by the caller's own values. One mutex guards the list of
 * withheld names, which readers get as a copy.
 */
#include "platform/child_environment.h"

#include <algorithm>
#include <mutex>
#include <string_view>

extern char** environ;

namespace pemrow::platform {
namespace {

std::mutex kept_mutex;
std::vector<std::string> kept;

}  // namespace

void keep_from_children(std::string name) {
  std::lock_guard lock(kept_mutex);
  if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(std::move(name));
}

std::vector<std::string> kept_from_children() {
  std::lock_guard lock(kept_mutex);
  return kept;
}

ChildEnvironment::ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> left_out = kept_from_children();
  for (const auto& [name, value] : set) left_out.push_back(name);
  for (char** at = environ; *at; ++at) {
    std::string_view entry(*at);
    std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) text_.emplace_back(entry);
  }
  for (const auto& [name, value] : set) text_.push_back(name + "=" + value);
  // Pointers are taken only once text_ is complete, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& entry : text_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace pemrow::platform
