/*
 * Sets up a test engine on a socket, a supervisor pointed at that socket, and then runs `pemrow
 * start` so that the root's docker pipe leads to the engine. The engine has to come first because
 * its socket path goes on the supervisor's command line. The struct is filled step by step, so a
 * failure on the way drops whatever was already started.
 */
#include "tests/standin_fixture/supervised_engine.h"

#include <signal.h>

#include <fstream>

#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/test_env/eventually.h"

namespace pemrow::testing {

Result<std::unique_ptr<SupervisedEngine>> start_supervised_engine(const std::filesystem::path& dir,
                                                                  const std::vector<std::string>& supervisor_args,
                                                                  EngineStart engine_start) {
  auto s = std::make_unique<SupervisedEngine>();
  auto engine = Engine::start_on_socket(dir / "engine.sock", std::move(engine_start));
  if (!engine) return fail(with_context("start the engine", engine.error()));
  s->engine = std::move(*engine);
  s->root = dir / "root";
  std::filesystem::create_directories(s->root / "logs");
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // the supervisor starts. No `init` is run here, unlike in Standin::start.
  std::ofstream(s->root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = false\n";
  std::vector<std::string> args{"--root", s->root.string(), "--engine", "unix://" + s->engine->socket().string()};
  args.insert(args.end(), supervisor_args.begin(), supervisor_args.end());
  auto child = platform::spawn_child({.program = platform::running_program_path()->parent_path() / "pemrow-supervisor",
                                      .args = args,
                                      .log_to = s->root / "logs" / "host.log"});
  if (!child) return fail(with_context("start the supervisor", child.error()));
  s->supervisor = std::move(*child);
  const auto control = pipes::pipe_path(s->root, pipes::control_pipe);
  // `pemrow start` needs a supervisor to talk to, so it waits until the control pipe's socket
  // exists.
  if (!eventually([&] {
        auto socket = platform::pipe_socket_path(control, false);
        return socket && std::filesystem::exists(*socket);
      })) {
    return fail("the supervisor never listened on " + control);
  }
  auto started = runtime::block_on(pipes::run_cli(s->root, {"start", "--json"}));
  if (!started) return fail(with_context("pemrow start", started.error()));
  s->docker_pipe = pipes::pipe_path(s->root, pipes::docker_pipe);
  return s;
}

SupervisedEngine::~SupervisedEngine() {
  // Guards against a setup that failed before the spawn: kill() with 0 would signal the test
  // program's own process group, and a negative id would reach other groups.
  if (supervisor.id() > 0) {
    ::kill(supervisor.id(), SIGTERM);
    (void)supervisor.wait();
  }
}

}  // namespace pemrow::testing
