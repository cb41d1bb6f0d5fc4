#pragma once
// The single-instance guard: the first start of a user listens on a per-user Unix socket; a later
// start of the same user finds it, forwards its arguments and working folder, and ends. Both sides
// check that the peer runs as the same user, so another user can neither reach nor pose as it.

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::shell {

using SecondStartHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class InstanceGuard;

struct GuardOutcome {
  // Set when this process is the first: it keeps listening while the guard lives.
  std::unique_ptr<InstanceGuard> guard;
  // Set when the arguments went to a running instance: this process should end.
  bool forwarded = false;
};

// The socket path for an application identifier: under $XDG_RUNTIME_DIR when it is a folder of
// ours that only we can enter, else under /tmp/pemrow-<uid> (made 0700, refused when it is not
// ours or others can enter it).
Result<std::string> instance_socket_path(const std::string& identifier);

// Takes the guard or forwards `args` and `cwd` to the instance that holds it. Second starts are
// handed to `on_second_start` on the main loop (GLib's default context), which reads each message
// as its bytes arrive and never waits for them; a peer whose message is not whole within a few
// seconds is dropped.
Result<GuardOutcome> acquire_instance(const std::string& identifier, const std::vector<std::string>& args,
                                      const std::string& cwd, SecondStartHandler on_second_start);

class InstanceGuard {
 public:
  InstanceGuard(int fd, std::string path, SecondStartHandler handler);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  struct Peer;
  void accept_one();
  void read_from(Peer& peer);
  void drop(Peer& peer);
  int fd_;
  std::string path_;
  SecondStartHandler handler_;
  unsigned source_ = 0;
  std::list<std::unique_ptr<Peer>> peers_;  // connections whose message has not ended yet
};

}  // namespace pemrow::shell
