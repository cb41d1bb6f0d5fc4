/*
 * Classifies a container by its labels: either dev container label makes it one, and the Compose
 * project label then picks the kind, with an empty value counting as no label.
 */
#include "app-windows/model/devcontainer.h"

namespace pemrow {

namespace {
bool has_value(const std::map<std::string, std::string>& labels, const char* key) {
  auto it = labels.find(key);
  return it != labels.end() && !it->second.empty();
}
}  // namespace

std::optional<Devcontainer> devcontainer_of(const std::map<std::string, std::string>& labels) {
  if (!has_value(labels, "devcontainer.local_folder") && !has_value(labels, "devcontainer.config_file")) {
    return std::nullopt;
  }
  return has_value(labels, "com.docker.compose.project") ? Devcontainer::compose : Devcontainer::image;
}

}  // namespace pemrow
