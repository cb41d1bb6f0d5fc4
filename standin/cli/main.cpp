// pemrow: the stand-in of the supervisor's command-line program.
//
//   pemrow [--root DIR] status --json
//   pemrow [--root DIR] init
//   pemrow [--root DIR] start [--no-wait] --json
//   pemrow [--root DIR] stop --json
//   pemrow [--root DIR] config get --json
//   pemrow [--root DIR] config set [--json] [--expect-hash H] [--stdin] [key=value...]
//   pemrow [--root DIR] context status --json
//   pemrow [--root DIR] context install --json [--select-if-unused]
//   pemrow [--root DIR] mcp clients --json
//   pemrow [--root DIR] mcp activity --json -n N
//   pemrow [--root DIR] mcp permission ID LEVEL --json
//
// Exit status 0 with one JSON document on standard output, or a failure record
// {"error": {"code", "message", ...}} with status 1 (failed), 2 (refused), 3 (changed since it
// was read) or 4 (busy); the message also goes to standard error.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "link/pipes/data_root.h"
#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "standin/cli/cli_reply.h"
#include "standin/cli/config_command.h"
#include "standin/cli/docker_context.h"
#include "standin/cli/mcp_files.h"
#include "standin/cli/supervisor_client.h"
#include "standin/machine/machine_state.h"

using namespace pemrow;
using namespace pemrow::standin;

namespace {

bool has(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// The report of a root that no supervisor serves.
nlohmann::json idle_state(const std::filesystem::path& root) {
  MachineState state;
  state.version = std::string(standin_version());
  if (!std::filesystem::exists(root / "config.toml")) {
    state.reason = Reason{"not_initialized", "Pemrow is not initialised: config.toml is missing; run `pemrow init`"};
  }
  return to_json(state);
}

std::optional<MachineConfig> applied_config(const std::filesystem::path& root) {
  auto reply = ask_supervisor(root, {{"cmd", "status"}});
  if (!reply || !*reply) return std::nullopt;
  const auto& applied = (**reply)["applied_config"];
  if (!applied.is_object()) return std::nullopt;
  return MachineConfig{applied.value("cpus", std::int64_t{0}), applied.value("memory_gib", std::int64_t{0}),
                       applied.value("disk_gib", std::int64_t{0}), applied.value("sync_binds", true)};
}

// A supervisor's reply to start or stop: its report, or the failure the report or reply names.
CliReply from_supervisor(const nlohmann::json& reply) {
  if (!reply.value("ok", false)) {
    auto error = reply.value("error", nlohmann::json::object());
    std::string code = error.value("code", "error");
    return cli_failure(code == "busy" ? exit_busy : exit_failed, code, error.value("message", "refused"));
  }
  const auto& state = reply["state"];
  if (state.value("state", "") == "failed") {
    auto reason = state.value("reason", nlohmann::json::object());
    if (!reason.is_object()) reason = nlohmann::json::object();
    return cli_failure(exit_failed, reason.value("code", "failed"), reason.value("message", "the machine failed"));
  }
  return cli_success(state);
}

CliReply machine_command(const std::filesystem::path& root, const std::string& command, bool wait) {
  if (command == "start") {
    if (auto started = ensure_supervisor(root); !started) return cli_failure(exit_failed, "error", long_text(started.error()));
  }
  auto reply = ask_supervisor(root, {{"cmd", command}, {"wait", wait}});
  if (!reply) return cli_failure(exit_failed, "error", long_text(reply.error()));
  if (!*reply) return cli_success(idle_state(root));
  if (command == "status") return cli_success((**reply)["state"]);
  return from_supervisor(**reply);
}

CliReply init(const std::filesystem::path& root) {
  std::error_code ec;
  for (const auto& dir : {root, root / "logs", root / "mcp"}) std::filesystem::create_directories(dir, ec);
  if (ec) return cli_failure(exit_failed, "error", fmt::format("create {}: {}", root.string(), ec.message()));
  if (std::filesystem::exists(root / "config.toml")) return cli_success({{"initialized", true}, {"created", false}});
  auto written = write_file_atomically(root / "config.toml", render_config(default_config(host_limits(root))));
  if (!written) return cli_failure(exit_failed, "error", long_text(written.error()));
  return cli_success({{"initialized", true}, {"created", true}});
}

std::optional<CliReply> run(const std::filesystem::path& root, const std::vector<std::string>& args) {
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  std::vector<std::string> rest(args.begin() + std::min<std::size_t>(args.size(), 2), args.end());
  if (arg(0) == "status") return machine_command(root, "status", false);
  if (arg(0) == "init") return init(root);
  if (arg(0) == "start") return machine_command(root, "start", !has(args, "--no-wait"));
  if (arg(0) == "stop") return machine_command(root, "stop", true);
  if (arg(0) == "config" && arg(1) == "get") return config_get(root, host_limits(root), applied_config(root));
  if (arg(0) == "config" && arg(1) == "set") {
    std::string input;
    if (has(rest, "--stdin")) input.assign(std::istreambuf_iterator<char>(std::cin), {});
    return config_set(root, host_limits(root), rest, input);
  }
  if (arg(0) == "context" && (arg(1) == "status" || arg(1) == "install")) {
    auto config_dir = docker_config_dir();
    if (!config_dir) return cli_failure(exit_failed, "error", "neither DOCKER_CONFIG nor HOME is set");
    auto socket = platform::pipe_socket_path(pipes::pipe_path(root, pipes::docker_pipe), false);
    if (!socket) return cli_failure(exit_failed, "error", long_text(socket.error()));
    auto suffix = pipes::root_pipe_suffix(root);
    ContextTarget target{suffix ? "pemrow-" + *suffix : "pemrow", "unix://" + socket->string(), *config_dir};
    if (arg(1) == "status") return context_status(target);
    return context_install(target, has(rest, "--select-if-unused"));
  }
  if (arg(0) == "mcp" && arg(1) == "clients") return mcp_clients(root);
  if (arg(0) == "mcp" && arg(1) == "activity") {
    auto n = std::find(rest.begin(), rest.end(), "-n");
    long count = 40;
    if (n != rest.end()) {
      if (std::next(n) == rest.end()) return cli_failure(exit_refused, "invalid_argument", "-n needs a number");
      char* end = nullptr;
      count = std::strtol(std::next(n)->c_str(), &end, 10);
      if (*end != '\0') count = 0;
    }
    return mcp_activity(root, count);
  }
  if (arg(0) == "mcp" && arg(1) == "permission" && args.size() >= 4) return mcp_permission(root, arg(2), arg(3));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::filesystem::path> root_value;
  if (args.size() >= 2 && args[0] == "--root") {
    root_value = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  CliReply reply;
  auto root = pipes::resolve_root(root_value);
  if (!root) {
    reply = cli_failure(exit_refused, "invalid_root", short_text(root.error()));
  } else if (auto ran = run(*root, args)) {
    reply = std::move(*ran);
  } else {
    std::cerr << "usage: pemrow [--root DIR] status|init|start|stop|config|context|mcp ... (see the README)\n";
    reply = cli_failure(exit_refused, "usage", "unknown command");
  }
  std::cout << reply.document.dump() << "\n";
  if (reply.status != exit_ok) std::cerr << "pemrow: " << reply.document["error"].value("message", "") << "\n";
  return reply.status;
}
