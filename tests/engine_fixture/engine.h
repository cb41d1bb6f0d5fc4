#pragma once
// A real container engine for tests: a private Podman service (its own storage, run and event
// folders, and a containers.conf with the runc runtime and explicit ulimits) listening on a Unix
// socket, with a busybox image made offline from the system's static busybox. Dropping it removes
// every container, stops the service and deletes its folders.
//
// Start one per test program (for example in SetUpTestSuite): a start takes about a second.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "platform/child_process.h"

namespace pemrow::testing {

class Engine;

struct EngineStart {
  // Locks kept in files in the engine's own folder instead of the machine-wide shared-memory
  // table, which every engine on the machine draws from: for an engine holding thousands of
  // volumes beside other tests' engines.
  bool private_locks = false;
  // Run once the image is in and before the service starts, while nothing holds the store: the
  // store and the network folder can then be written directly.
  std::function<Status(const Engine&)> before_service;
};

class Engine {
 public:
  // The image every fixture holds: busybox with its applets linked under /bin; its command is sh.
  static constexpr const char* image = "localhost/busybox:test";

  // Serves the engine on the socket of a pipe path (the docker pipe of a data root, in the
  // caller's XDG_RUNTIME_DIR), so that the program's own pipe client reaches it.
  static Result<std::unique_ptr<Engine>> start_on_pipe(const std::string& pipe_path);
  // Serves the engine on a socket path of the caller's choice (a stand-in supervisor in front).
  static Result<std::unique_ptr<Engine>> start_on_socket(const std::filesystem::path& socket, EngineStart start = {});

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::filesystem::path& socket() const { return socket_; }
  // The image store (its --root) and the folder of its network definitions.
  std::filesystem::path storage() const { return dir_ / "storage"; }
  std::filesystem::path network_config() const { return dir_ / "networks"; }
  // The service's process (for reading its processor time).
  int service_id() const { return service_.id(); }
  // Runs the podman command line against this engine's storage; its output, or an error with it.
  Result<std::string> podman(const std::vector<std::string>& args) const;
  // The service's own log (for a failing test's message).
  std::string service_log() const;

 private:
  Engine() = default;
  Status boot(const EngineStart& start);
  Result<std::string> podman_once(const std::vector<std::string>& args) const;
  std::vector<std::string> global_args() const;

  std::filesystem::path dir_;     // everything the service keeps
  std::filesystem::path socket_;  // where it listens
  platform::ChildProcess service_;
};

}  // namespace pemrow::testing
