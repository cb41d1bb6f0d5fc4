#include "bench/files/bench_container.h"

#include "platform/pipe.h"

namespace pemrow::bench {

Result<BenchContainer> start_bench_container(testing::TestEnv& env) {
  env.set("TMPDIR", env.dir().string());
  auto standin = testing::Standin::start(env);
  if (!standin) return fail(standin.error());
  BenchContainer c{.standin = std::move(*standin)};
  c.pipe = c.standin->docker_pipe();
  auto socket = platform::pipe_socket_path(c.pipe, false);
  if (!socket) return fail(socket.error());
  c.socket = socket->string();
  // The shell runs its trap only between commands, so the one-second sleep bounds the wait after
  // TERM.
  auto container = c.standin->run("bench", {"sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
  if (!container) return fail(container.error());
  c.id = *container;
  return c;
}

}  // namespace pemrow::bench
