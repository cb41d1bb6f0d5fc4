#pragma once
// An image registry on loopback for pull tests: Debian's docker-registry serving a private folder
// on a port of its own choosing, filled offline with a busybox image pushed from a private Podman
// storage. Dropping it stops the registry and deletes its folder.
//
// `ThrottledRelay` stands between an engine and the registry when a test needs a pull that is
// still under way: it passes each connection's first bytes and then holds the rest until
// released, and tells when the engine has hung up on a held connection.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error/error.h"
#include "platform/child_process.h"
#include "platform/handle.h"

namespace pemrow::testing {

class LoopbackRegistry {
 public:
  static Result<std::unique_ptr<LoopbackRegistry>> start();
  ~LoopbackRegistry();

  // "127.0.0.1:PORT"
  const std::string& host() const { return host_; }
  // Pushes a busybox image (one layer of about a megabyte) as `host()/name:tag`.
  Status push_busybox(const std::string& name, const std::string& tag);

 private:
  LoopbackRegistry() = default;
  Result<std::string> podman(const std::vector<std::string>& args) const;

  std::filesystem::path dir_;
  std::string host_;
  platform::ChildProcess service_;
};

class ThrottledRelay {
 public:
  // Listens on a loopback port of its own and relays each connection to `upstream` ("host:port").
  // Replies pass until `pass_bytes` of a connection have gone through; the rest waits.
  static Result<std::unique_ptr<ThrottledRelay>> start(const std::string& upstream, size_t pass_bytes);
  ~ThrottledRelay();

  const std::string& host() const { return host_; }
  // Connections whose reply is being held.
  int held() const { return held_; }
  // Held connections that the client closed.
  int hung_up() const { return hung_up_; }

 private:
  ThrottledRelay() = default;
  void accept_loop();
  void relay(platform::OwnedHandle client);

  std::string host_;
  int upstream_port_ = 0;
  size_t pass_bytes_ = 0;
  platform::OwnedHandle listener_;
  platform::OwnedHandle wake_read_, wake_write_;
  std::atomic<int> held_ = 0, hung_up_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace pemrow::testing
