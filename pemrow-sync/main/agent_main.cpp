#include "pemrow-sync/main/agent_main.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/main/serve_loop.h"
#include "pemrow-sync/main/serve_setup.h"

namespace pemrow::sync {
namespace {

int serve(const std::string& dir) {
  umask(0);
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "pemrow-sync: %s\n", os_error_text(errno).c_str());
    return 1;
  }
  auto setup = serve_setup();
  if (!setup) {
    std::fprintf(stderr, "pemrow-sync: %s\n", long_text(setup.error()).c_str());
    return 1;
  }
  ServeState state = make_serve_state(dir, fd, 1, std::move(setup->clock));
  state.watch_limit = setup->watch_limit;
  // A larger pipe lets a whole Data frame go out in one write while the supervisor is busy.
  (void)fcntl(1, F_SETPIPE_SZ, 1 << 20);
  Status result = serve_loop(state, 0);
  state.inotify.reset();
  if (!result) {
    std::fprintf(stderr, "pemrow-sync: %s\n", result.error().text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int agent_main(const std::vector<std::string>& args) {
  // A closed output shows up as a failed write, which ends the session.
  signal(SIGPIPE, SIG_IGN);
  if (args.size() == 2 && args[0] == "serve") return serve(args[1]);
  if (args.size() == 1 && args[0] == "idle") run_idle();
  if (args.size() == 1 && args[0] == "version") {
    std::printf("%u\n", PROTOCOL_VERSION);
    return 0;
  }
  if (args.size() == 1 && args[0] == "rss") {
    report_rss();
    return 0;
  }
  std::fputs(USAGE, stderr);
  return 2;
}

}  // namespace pemrow::sync
