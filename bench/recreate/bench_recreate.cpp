// What a re-create costs through the program: the run sheet's re-create of a running container
// (edit form from inspect, image pinned, body tried on a test container, old stopped and removed,
// new created and started) through the stand-in supervisor's docker pipe, beside the least a user
// could send for the same change straight to the engine's own socket: stop, rename, create, start,
// remove. Alternating, one private engine, in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app-windows/commands/pinned_image.h"
#include "app-windows/commands/recreate.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/run/edit_form.h"
#include "app-windows/run/edit_recreate_body.h"
#include "core/recreate/create_body.h"
#include "core/runtime/runtime.h"
#include "tests/standin_fixture/standin.h"

using namespace pemrow;
using Json = nlohmann::json;
using runtime::block_on;
using Clock = std::chrono::steady_clock;

namespace {

const Json looping_cmd = {"sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1 & wait; done"};

Json body_for(const std::string& image, int port) {
  const std::string key = std::to_string(port) + "/tcp";
  return {{"Image", image},
          {"Cmd", looping_cmd},
          {"ExposedPorts", {{key, Json::object()}}},
          {"HostConfig", {{"PortBindings", {{key, {{{"HostIp", ""}, {"HostPort", ""}}}}}}}}};
}

bool ok(const Status& s, const char* what) {
  if (!s) std::fprintf(stderr, "bench_recreate: %s: %s\n", what, long_text(s.error()).c_str());
  return s.has_value();
}

std::string create_and_start(const std::string& pipe, const std::string& name, Json body) {
  auto made = block_on(pipes::post_json<Json>(pipe, "/containers/create?name=" + name, std::move(body)));
  if (!made) return {};
  std::string id = (*made)["Id"];
  if (!ok(block_on(pipes::send(pipe, "POST", "/containers/" + id + "/start")), "start")) return {};
  return id;
}

// The run sheet's road: what the edit form makes of the inspect, one port changed, then the
// shared re-create procedure. False when the re-create failed.
bool through_program(const std::string& pipe, int port) {
  Json old = *block_on(pipes::get_json<Json>(pipe, "/containers/viaprogram/json"));
  auto image = block_on(pipes::get_json<Json>(pipe, "/images/" + old["Image"].get<std::string>() + "/json"));
  run::EditForm form = run::edit_form_from_inspect(old, image ? *image : Json());
  RunSpec spec = form.spec;
  spec.ports.at(0).container_port = std::to_string(port);
  Json body = std::get<Json>(run::build_recreate_body(form, spec));
  const std::string pinned = block_on(commands::pinned_image(pipe, old));
  body["Image"] = pinned;
  auto progress = [](commands::RecreateStep) -> Task<bool> { co_return true; };
  commands::RecreateRequest request{pipe, "viaprogram", "recreate", old, body, recreate::recreate_create_body(old, pinned, false), true, true};
  auto outcome = block_on(commands::recreate_container(progress, std::move(request)));
  if (auto* failed = std::get_if<commands::RecreateFailure>(&outcome)) {
    std::fprintf(stderr, "bench_recreate: %s\n", failed->error.c_str());
    return false;
  }
  return true;
}

// The same change as the fewest requests a user could send, straight to the engine. The new id,
// or empty on a failure.
std::string straight_at_engine(const std::string& pipe, const std::string& image, const std::string& old_id, int port) {
  if (!ok(block_on(pipes::send(pipe, "POST", "/containers/" + old_id + "/stop")), "stop") ||
      !ok(block_on(pipes::send(pipe, "POST", "/containers/" + old_id + "/rename?name=direct-old")), "rename")) {
    return {};
  }
  std::string fresh = create_and_start(pipe, "direct", body_for(image, port));
  if (fresh.empty() || !ok(block_on(pipes::send(pipe, "DELETE", "/containers/" + old_id + "?force=1")), "remove")) return {};
  return fresh;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %s: p50 %.0f ms, min %.0f ms, max %.0f ms (n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(), v.size());
}

}  // namespace

int main() {
  testing::TestEnv env;
  auto standin = testing::Standin::start(env);
  if (!standin) {
    std::fprintf(stderr, "bench_recreate: %s\n", long_text(standin.error()).c_str());
    return 1;
  }
  const std::string program_pipe = (*standin)->docker_pipe();
  const std::string engine_pipe = (*standin)->engine_pipe();
  const std::string image = (*standin)->image();
  if (create_and_start(program_pipe, "viaprogram", body_for(image, 80)).empty()) return 1;
  std::string direct_id = create_and_start(engine_pipe, "direct", body_for(image, 80));
  if (direct_id.empty()) return 1;

  std::vector<double> program, peer;
  for (int round = 0; round < 8; ++round) {
    const int port = 81 + round;
    auto start = Clock::now();
    if (!through_program(program_pipe, port)) return 1;
    program.push_back(ms(Clock::now() - start));

    start = Clock::now();
    direct_id = straight_at_engine(engine_pipe, image, direct_id, port);
    if (direct_id.empty()) return 1;
    peer.push_back(ms(Clock::now() - start));
  }
  std::printf("re-create of a running container with one port changed\n");
  report("through the program and the stand-in", program);
  report("peer: stop, rename, create, start, remove straight at the engine's socket", peer);
  std::sort(program.begin(), program.end());
  std::sort(peer.begin(), peer.end());
  std::printf("  ratio of the medians %.2f\n", program[program.size() / 2] / peer[peer.size() / 2]);
  return 0;
}
