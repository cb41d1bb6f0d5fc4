/*
 * Assembles the request body for creating a container again from its inspect document.
 * recreate_create_body() copies a fixed set of Config members, rebuilds Env from its text entries,
 * lets recreate_mounts() rework a copy of the old HostConfig, and adds networks when
 * recreate_networks() returns any. The inspect document itself is only read.
 */
#include "core/recreate/create_body.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/json/member.h"
#include "core/recreate/mounts.h"
#include "core/recreate/networks.h"

namespace pemrow::recreate {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> polling_variables = {{
    {"CHOKIDAR_USEPOLLING", "1"},
    {"WATCHPACK_POLLING", "true"},
    {"WATCHFILES_FORCE_POLLING", "1"},
    {"DOTNET_USE_POLLING_FILE_WATCHER", "1"},
}};

constexpr std::array<const char*, 15> copied_config = {
    "User", "ExposedPorts", "Tty", "OpenStdin", "StdinOnce", "AttachStdin", "AttachStdout", "AttachStderr",
    "Cmd", "Entrypoint", "WorkingDir", "Labels", "StopSignal", "StopTimeout", "Healthcheck"};

std::string text_of(const nlohmann::json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> polling_env_vars(std::vector<std::string> env) {
  for (const auto& [name, value] : polling_variables) {
    const bool present = std::any_of(env.begin(), env.end(), [&](const std::string& item) {
      // An entry without = is compared whole, so a bare CHOKIDAR_USEPOLLING also counts as present
      // and no second one is added.
      return std::string_view(item).substr(0, item.find('=')) == name;
    });
    if (!present) env.push_back(std::string(name) + "=" + std::string(value));
  }
  return env;
}

nlohmann::json recreate_create_body(const nlohmann::json& inspect, const std::string& image, bool polling) {
  nlohmann::json body = nlohmann::json::object();
  body["Image"] = image;
  const nlohmann::json* config = json::member(inspect, "Config");
  for (const char* key : copied_config) {
    if (const auto* v = config ? json::member(*config, key) : nullptr; v && !v->is_null()) body[key] = *v;
  }
  const std::string hostname = text_of(config ? json::member(*config, "Hostname") : nullptr);
  // A Hostname that the container's Id starts with is the default made from that Id; copying it
  // would give the new container a host name taken from the old one.
  if (!hostname.empty() && !text_of(json::member(inspect, "Id")).starts_with(hostname)) body["Hostname"] = hostname;

  std::vector<std::string> env;
  if (const auto* items = config ? json::member(*config, "Env") : nullptr; items && items->is_array()) {
    for (const auto& item : *items) {
      if (item.is_string()) env.push_back(item.get<std::string>());
    }
  }
  body["Env"] = polling ? polling_env_vars(std::move(env)) : std::move(env);

  const auto* old_host = json::member(inspect, "HostConfig");
  nlohmann::json host = old_host && old_host->is_object() ? *old_host : nlohmann::json::object();
  recreate_mounts(inspect, host);
  // An empty host configuration is left out of the body entirely.
  if (!host.empty()) body["HostConfig"] = std::move(host);

  if (auto networking = recreate_networks(inspect)) body["NetworkingConfig"] = std::move(*networking);
  return body;
}

std::string inspect_name(const nlohmann::json& inspect) {
  std::string name = text_of(json::member(inspect, "Name"));
  // For /web this erases one character; a name made up of slashes alone ends up empty.
  name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
  return name;
}

}  // namespace pemrow::recreate
