// The smoke run of `./x run` until the desktop program exists: lists the engine's containers
// through the supervisor link. When nothing serves the docker pipe of the data root, a private
// engine is started on it for the run (with one container, so the list shows something) and
// stopped afterwards.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "link/pipes/data_root.h"
#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "tests/engine_fixture/engine.h"

namespace pipes = pemrow::pipes;
namespace runtime = pemrow::runtime;
namespace platform = pemrow::platform;
namespace testing = pemrow::testing;
using nlohmann::json;

namespace {

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void print_list(const json& list) {
  std::printf("%-12s  %-28s  %-10s  %s\n", "CONTAINER ID", "IMAGE", "STATE", "NAMES");
  for (const auto& item : list) {
    std::string names;
    for (const auto& name : item.value("Names", json::array())) names += (names.empty() ? "" : ",") + text_of(name);
    std::printf("%-12s  %-28s  %-10s  %s\n", text_of(item.value("Id", json(""))).substr(0, 12).c_str(),
                text_of(item.value("Image", json(""))).c_str(), text_of(item.value("State", json(""))).c_str(),
                names.c_str());
  }
  std::printf("%zu container(s)\n", list.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> root_value;
  if (argc == 3 && std::string(argv[1]) == "--root") root_value = argv[2];
  auto root = pipes::resolve_root(root_value);
  if (!root) {
    std::fprintf(stderr, "smoke: %s\n", root.error().text.c_str());
    return 2;
  }
  std::string docker = pipes::pipe_path(*root, pipes::docker_pipe);
  std::fprintf(stderr, "smoke: data root %s, docker pipe %s\n", root->c_str(), docker.c_str());

  std::unique_ptr<testing::Engine> engine;
  if (platform::try_open_pipe(docker).kind == platform::PipeOpenKind::not_found) {
    std::fprintf(stderr, "smoke: nothing serves the pipe; starting an engine on it\n");
    auto started = testing::Engine::start_on_pipe(docker);
    if (!started) {
      std::fprintf(stderr, "smoke: start the engine: %s\n", pemrow::long_text(started.error()).c_str());
      return 1;
    }
    engine = std::move(*started);
    (void)engine->podman({"create", "--name", "pemrow-smoke", testing::Engine::image, "sleep", "60"});
  }

  auto list = runtime::block_on(pipes::get_json<json>(docker, "/containers/json?all=1"));
  if (!list) {
    std::fprintf(stderr, "smoke: list the containers: %s\n", pemrow::long_text(list.error()).c_str());
    return 1;
  }
  print_list(*list);
  return 0;
}
