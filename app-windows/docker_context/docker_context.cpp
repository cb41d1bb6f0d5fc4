/*
 * Runs the supervisor's program to ask for the context's status and, when needed, to install it.
 * The registry value read at the start decides whether this is a first time; a first time installs
 * whatever the status says. The value is written only after an install that succeeded, so a failed
 * one is tried again as a first time at the next check.
 */
#include "app-windows/docker_context/docker_context.h"

#include <cstdio>

#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "link/pipes/data_root.h"
#include "platform/registry.h"

namespace pemrow::docker_context {
namespace {

constexpr std::string_view key = "Software\\Pemrow\\Pemrow";
constexpr std::string_view value_name = "DockerContextSetUp";

}  // namespace

// False for a failed read, an absent value and a value that is not a DWORD; a string "1" therefore
// counts as not set up.
bool is_docker_context_set_up() {
  auto value = platform::registry_get(platform::Hive::current_user, key, value_name);
  if (!value || !*value) return false;
  auto* dword = std::get_if<platform::RegistryDword>(&**value);
  return dword && dword->value != 0;
}

void mark_docker_context_set_up() {
  // A failed write only means the next start behaves as a first one again.
  (void)platform::registry_set(platform::Hive::current_user, key, value_name, platform::RegistryDword{1});
}

std::optional<std::vector<std::string>> context_install_args(const std::optional<nlohmann::json>& status,
                                                             bool first_time) {
  if (status && status->is_object() && !first_time) {
    nlohmann::json host = status->value("host", nlohmann::json());
    nlohmann::json endpoint = status->value("endpoint", nlohmann::json());
    // A missing member reads as null, so two missing members would compare equal; asking for a
    // string keeps that from passing as a match.
    if (host.is_string() && host == endpoint) return std::nullopt;
  }
  std::vector<std::string> args{"context", "install", "--json"};
  if (first_time) args.push_back("--select-if-unused");
  return args;
}

Task<void> check_docker_context_with(std::filesystem::path program, std::filesystem::path root) {
  bool first_time = !is_docker_context_set_up();
  std::optional<nlohmann::json> status;
  std::vector<std::string> status_args{"context", "status", "--json"};
  if (auto out = co_await pipes::run_cli_program(program, root, status_args)) {
    // With exceptions off, broken JSON gives a discarded value, and the status stays empty, just
    // as after a failed run.
    nlohmann::json parsed = nlohmann::json::parse(*out, nullptr, false);
    if (!parsed.is_discarded()) status = std::move(parsed);
  }
  auto args = context_install_args(status, first_time);
  if (!args) co_return;
  auto installed = co_await pipes::run_cli_program(program, root, *args);
  if (!installed) {
    std::fprintf(stderr, "app: the pemrow Docker context: %s\n", long_text(installed.error()).c_str());
    co_return;
  }
  if (first_time) mark_docker_context_set_up();
}

Task<void> check_docker_context(std::filesystem::path root) {
  co_await check_docker_context_with(pipes::cli_path(), std::move(root));
}

void spawn_docker_context_setup(const std::filesystem::path& root) {
  // A root with a pipe suffix is not the default one.
  if (pipes::root_pipe_suffix(root)) return;
  runtime::spawn(check_docker_context(root));
}

}  // namespace pemrow::docker_context
