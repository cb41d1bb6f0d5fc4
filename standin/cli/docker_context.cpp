/*
 * Reports on and installs a Docker context by reading and writing the Docker client's own JSON
 * files. Both commands find the context's metadata through meta_file and the selected context
 * through current_context. Installing writes the metadata first and only then, if asked and if
 * nothing else is chosen, selects the context in config.json.
 */
#include "standin/cli/docker_context.h"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "standin/config/config_toml.h"

namespace pemrow::standin {
namespace {

// The Docker client files a context's metadata under the SHA-256 of its name.
std::filesystem::path meta_file(const ContextTarget& target) {
  return target.docker_config / "contexts" / "meta" / config_hash(target.name) / "meta.json";
}

// A missing file gives null and malformed text a discarded value, without throwing. Callers must
// check for an object before they look inside.
nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

nlohmann::json installed_host(const ContextTarget& target) {
  auto meta = read_json(meta_file(target));
  if (!meta.is_object()) return nullptr;
  // The default covers only a missing member. One of another type comes back as it is, so each
  // level is checked before the next is read.
  auto endpoints = meta.value("Endpoints", nlohmann::json::object());
  if (!endpoints.is_object() || !endpoints.contains("docker") || !endpoints["docker"].is_object()) return nullptr;
  auto host = endpoints["docker"].value("Host", nlohmann::json(nullptr));
  return host.is_string() ? host : nlohmann::json(nullptr);
}

// An empty name stands for no choice, whether the file is missing, is not an object or holds
// something other than a string.
std::string current_context(const ContextTarget& target) {
  auto config = read_json(target.docker_config / "config.json");
  if (!config.is_object()) return "";
  auto current = config.value("currentContext", nlohmann::json(""));
  return current.is_string() ? current.get<std::string>() : "";
}

}  // namespace

std::optional<std::filesystem::path> docker_config_dir() {
  // A variable that is set but empty counts as unset.
  if (const char* dir = std::getenv("DOCKER_CONFIG"); dir && *dir) return std::filesystem::path(dir);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".docker";
  return std::nullopt;
}

// Changes nothing. The host is null when the context is not installed, and one that differs from
// the endpoint shows that the metadata points elsewhere.
CliReply context_status(const ContextTarget& target) {
  return cli_success({{"name", target.name},
                      {"host", installed_host(target)},
                      {"endpoint", target.endpoint},
                      {"current", current_context(target) == target.name}});
}

CliReply context_install(const ContextTarget& target, bool select_if_unused) {
  std::error_code ec;
  std::filesystem::create_directories(meta_file(target).parent_path(), ec);
  if (ec) return cli_failure(exit_failed, "error", fmt::format("create {}: {}", meta_file(target).parent_path().string(), ec.message()));
  // Written anew on each install, so a repeated install updates the endpoint.
  nlohmann::json meta = {{"Name", target.name},
                         {"Metadata", {{"Description", "Pemrow container engine"}}},
                         {"Endpoints", {{"docker", {{"Host", target.endpoint}, {"SkipTLSVerify", false}}}}}};
  // Done before the selection, so a failure here leaves the user's current context as it was.
  if (auto written = write_file_atomically(meta_file(target), meta.dump()); !written) {
    return cli_failure(exit_failed, "error", long_text(written.error()));
  }
  // Selected only when the user has chosen no context of their own and no engine address.
  bool selected = false;
  std::string current = current_context(target);
  const char* docker_host = std::getenv("DOCKER_HOST");
  // Both no current context and "default" count as unused. DOCKER_HOST matters because the Docker
  // client prefers it to the current context.
  if (select_if_unused && (current.empty() || current == "default") && !(docker_host && *docker_host)) {
    auto config = read_json(target.docker_config / "config.json");
    if (config.is_null() || config.is_discarded()) config = nlohmann::json::object();
    if (config.is_object()) {
      // Other members of an existing object, such as the user's logins, are kept.
      config["currentContext"] = target.name;
      if (auto written = write_file_atomically(target.docker_config / "config.json", config.dump(1, '\t')); !written) {
        return cli_failure(exit_failed, "error", long_text(written.error()));
      }
      selected = true;
    }
  }
  // An unselected context is still a success. Selected is also false when this context was already
  // the current one, since nothing was changed then.
  return cli_success({{"name", target.name}, {"host", target.endpoint}, {"endpoint", target.endpoint}, {"selected", selected}});
}

}  // namespace pemrow::standin
