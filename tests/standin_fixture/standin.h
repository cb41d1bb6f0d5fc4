#pragma once
// The stand-in supervisor of a data root with its engine started, as the program meets it: the
// docker pipe in front of a real Podman engine, and a busybox image (every applet but bash) to run
// containers from. Needs `pemrow-supervisor` and `pemrow` beside the test program.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "platform/child_process.h"
#include "tests/test_env/test_env.h"

namespace pemrow::testing {

class Standin {
 public:
  // Starts the supervisor in `env`, the engine through `pemrow start`, and imports the image.
  static Result<std::unique_ptr<Standin>> start(TestEnv& env);
  ~Standin();

  const std::filesystem::path& root() const { return root_; }
  const std::string& docker_pipe() const { return docker_; }
  // The engine's own socket, as a pipe path: what the supervisor's docker pipe forwards to.
  std::string engine_pipe() const;
  const std::string& image() const { return image_; }
  // Creates and starts a container running `cmd` from the image; its id.
  Result<std::string> run(const std::string& name, const std::vector<std::string>& cmd);
  Status post(const std::string& target);
  std::string log() const;

 private:
  Standin() = default;
  std::filesystem::path root_;
  std::string docker_;
  std::string image_;
  platform::ChildProcess supervisor_;
};

}  // namespace pemrow::testing
