/*
 * Takes its signals synchronously: they are blocked and collected one by one in a loop, so no
 * handler runs.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pemrow-sync/main/agent_main.h"

namespace pemrow::sync {

void run_idle() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCHLD);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  while (true) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGCHLD) {
      // Several exits can merge into one pending SIGCHLD, so reap until none is left.
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      continue;
    }
    _exit(0);
  }
}

}  // namespace pemrow::sync
