// pemrow-supervisor: the stand-in for the supervisor of one data root. It serves the root's
// control pipe and its own command pipe at once, runs the engine as its machine when asked, and
// serves the docker pipe while the engine's API is usable.
//
//   pemrow-supervisor [--root DIR] [--engine unix:///PATH] [--faults FILE] [--start]

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include "link/pipes/data_root.h"
#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "standin/machine/machine.h"
#include "standin/supervisor/docker_pipe.h"
#include "standin/supervisor/line_server.h"
#include "standin/supervisor/sessions.h"

namespace asio = boost::asio;

// The context's work outlives `io.run()`: a coroutine still waiting when it stops (a client's event
// stream, a relay) is destroyed with the context's handlers, and its frame refers to the machine,
// the event log and the pipes. Shutting the context down before those go destroys the frames while
// everything they name still lives.
class RunLoop : public asio::io_context {
 public:
  using asio::io_context::shutdown;
};
using namespace pemrow;
using namespace pemrow::standin;

namespace {

struct Options {
  std::optional<std::filesystem::path> root;
  std::optional<std::string> engine;
  std::filesystem::path faults;
  bool start = false;
};

int usage() {
  std::fputs("usage: pemrow-supervisor [--root DIR] [--engine unix:///PATH] [--faults FILE] [--start]\n", stderr);
  return 2;
}

void say(const std::string& text) { std::cerr << "supervisor: " << text << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--root" && has_value) {
      options.root = argv[++i];
    } else if (arg == "--engine" && has_value) {
      options.engine = argv[++i];
    } else if (arg == "--faults" && has_value) {
      options.faults = argv[++i];
    } else if (arg == "--start") {
      options.start = true;
    } else {
      return usage();
    }
  }
  ::signal(SIGPIPE, SIG_IGN);

  auto root = pipes::resolve_root(options.root);
  if (!root) {
    say(short_text(root.error()));
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(*root / "logs", ec);
  if (ec) {
    say(fmt::format("create {}: {}", root->string(), ec.message()));
    return 1;
  }

  MachineOptions machine_options{*root, {}};
  if (options.engine) {
    if (!options.engine->starts_with("unix://")) return usage();
    machine_options.engine_socket = options.engine->substr(7);
    machine_options.external_engine = true;
  } else {
    auto socket = platform::pipe_socket_path(pipes::pipe_path(*root, "engine"), true);
    if (!socket) {
      say(long_text(socket.error()));
      return 1;
    }
    machine_options.engine_socket = *socket;
  }

  RunLoop io;
  Machine machine(io.get_executor(), machine_options);
  // The sync agent that serves each mirrored folder's copy is installed beside the supervisor.
  auto program = platform::running_program_path();
  std::string agent = program ? (program->parent_path() / "pemrow-sync").string() : "pemrow-sync";
  ShareMirrors shares(*root, agent);
  EventLog events;
  HealthChecks health(io.get_executor(), machine_options.engine_socket, events);
  SupervisorContext context{*root, options.faults, machine, shares, events, health};
  DockerPipe docker(io.get_executor(), pipes::pipe_path(*root, pipes::docker_pipe), context);
  LineServer control(io.get_executor(), pipes::pipe_path(*root, pipes::control_pipe),
                     [&](Stream& stream, std::string line) { return control_session(stream, std::move(line), context); });
  LineServer commands(io.get_executor(), pipes::pipe_path(*root, "supervisor"),
                      [&](Stream& stream, std::string line) { return supervisor_session(stream, std::move(line), context); });

  machine.on_api_ready = [&](bool ready) {
    if (!ready) {
      health.stop();
      docker.close();
      return;
    }
    health.start();
    if (auto opened = docker.open(); !opened) say(fmt::format("serve the docker pipe: {}", long_text(opened.error())));
  };
  // Mirrors run around the containers: started, and their first copy done, before containers
  // resume; ended once they stopped, so that what they wrote at their stop reaches the host.
  machine.before_containers_start = [&] {
    const auto& applied = machine.applied_config();
    shares.engine_ready(applied && applied->sync_binds);
  };
  machine.containers_may_start = [&] { return shares.all_copied(); };
  machine.after_containers_stop = [&] { shares.engine_stopped(); };
  machine.may_resume = [&](const std::vector<std::string>& sources) { return !shares.binds_failed_copy(sources); };
  // The command pipe is opened first: a second supervisor of the same root fails here, before it
  // could take the control pipe from the first.
  if (auto opened = commands.open(); !opened) {
    say(fmt::format("serve {}: {}", root->string(), long_text(opened.error())));
    return 1;
  }
  if (auto opened = control.open(); !opened) {
    say(fmt::format("serve the control pipe: {}", long_text(opened.error())));
    return 1;
  }
  say(fmt::format("serving {} (engine {})", root->string(), machine_options.engine_socket.string()));
  if (options.start) machine.start();

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    say("stopping");
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await machine.shut_down();
      health.stop();
      docker.close();
      shares.engine_stopped();
      control.close();
      commands.close();
      io.stop();
    }, asio::detached);
  });
  io.run();
  io.shutdown();
  return 0;
}
