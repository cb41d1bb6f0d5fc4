// What a publication of the hub costs, and one container event through the stand-in supervisor.
//
// Publication, with 1,000 and 5,000 generated containers (a third in Compose projects, ports,
// health, live statistics for every running one) and one selected: an unchanged publication
// (build the seven parts, serialise, compare: the cost paid on every statistics tick), a changed
// one (a tick applied first, so the parts are emitted), beside the writer alone serialising the
// same seven parts once (the peer; the figure is the ratio).
//
// One container event: the list fetch and decode plus the publication (`refresh_containers`)
// through the stand-in's docker pipe over a real engine with 20 containers, beside the bare GET of
// the same list through the same pipe (the peer).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include <fstream>
#include <iostream>
#include <thread>

#include "app-windows/hub/container_events.h"
#include "app-windows/hub/hub.h"
#include "app-windows/pipes/request.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

ContainerMap generated(int count) {
  ContainerMap map;
  const char* states[] = {"running", "running", "exited", "paused", "created", "running"};
  for (int i = 0; i < count; ++i) {
    ContainerSummary s;
    s.id = std::to_string(1000000 + i) + std::string(57, 'a');
    s.names = {"/app-" + std::to_string(i)};
    s.image = "registry.example/team/app:" + std::to_string(i % 17);
    s.image_id = "sha256:" + std::string(64, 'b');
    s.created = 1'700'000'000 + i;
    s.state = *json::read_value<ContainerState>(states[i % 6]);
    if (i % 3 == 0) {
      s.labels["com.docker.compose.project"] = "project-" + std::to_string(i / 30);
      s.labels["com.docker.compose.service"] = "svc-" + std::to_string(i % 30);
      s.labels["com.docker.compose.project.working_dir"] = "/home/ann/src/project-" + std::to_string(i / 30);
    }
    if (i % 4 == 0) s.health = Health{HealthStatus::healthy, 0};
    s.ports = {Port{"0.0.0.0", 80, static_cast<uint16_t>(10000 + i % 50000), "tcp"}};
    s.pemrow.started_at = "2026-05-01T10:00:00Z";
    map.insert_or_assign(s.id, container_from_summary(s));
  }
  return map;
}

StatsTick tick_for(const ContainerMap& map, double cpu) {
  StatsTick tick;
  tick.system.cpus = 8;
  tick.system.cpu = cpu;
  for (const auto& [id, m] : map) {
    if (!is_live(m.state)) continue;
    ContainerStats c;
    c.id = id;
    c.cpu = cpu;
    c.memory = 50'000'000;
    c.net_rx_rate = 1000;
    c.net_tx_rate = 500;
    c.block_read_rate = 0;
    c.block_write_rate = 10;
    tick.containers.push_back(c);
  }
  return tick;
}

std::shared_ptr<Hub> hub_with(int count, size_t* emitted) {
  auto hub = std::make_shared<Hub>([emitted](const std::string&, const std::string& text) { *emitted += text.size(); },
                                   "/tmp/pemrow-bench-hub", runtime::executor());
  VmState vm;
  vm.state = Phase::running;
  vm.live = vm.api_ready = true;
  hub->set_vm_state(vm);
  ContainerMap map = generated(count);
  std::string selected = map.begin()->first;
  StatsTick tick = tick_for(map, 3.0);
  hub->set_containers(std::move(map));
  hub->set_selection(selected);
  hub->apply_stats_tick(tick);
  return hub;
}

void BM_PublishUnchanged(benchmark::State& state) {
  size_t emitted = 0;
  auto hub = hub_with(static_cast<int>(state.range(0)), &emitted);
  for (auto _ : state) hub->publish();
  state.counters["emitted_bytes"] = static_cast<double>(emitted);
}

void BM_PublishAfterTick(benchmark::State& state) {
  size_t emitted = 0;
  auto hub = hub_with(static_cast<int>(state.range(0)), &emitted);
  ContainerMap map = generated(static_cast<int>(state.range(0)));
  double cpu = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    StatsTick tick = tick_for(map, cpu += 1.0);
    state.ResumeTiming();
    hub->apply_stats_tick(tick);  // applies under the lock, then publishes
  }
}

// The peer: the seven parts of the same state, already built, serialised once by the writer.
void BM_WriterAlone(benchmark::State& state) {
  size_t emitted = 0;
  auto hub = hub_with(static_cast<int>(state.range(0)), &emitted);
  auto snapshot = nlohmann::json::parse(hub->snapshot());
  std::vector<nlohmann::json> parts;
  for (auto& [key, value] : snapshot.items()) parts.push_back(value);
  parts.push_back(hub->panel_snapshot());
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& part : parts) bytes += json::write_compact(part).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_PublishUnchanged)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishAfterTick)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriterAlone)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// ---- One container event through the stand-in ---------------------------------------------------

struct Standin {
  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
  std::unique_ptr<testing::Engine> engine;
  platform::ChildProcess supervisor;
  std::shared_ptr<Hub> hub;

  bool start() {
    std::filesystem::create_directories(root / "logs");
    std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = true\n";
    auto started = testing::Engine::start_on_socket(env.dir() / "engine.sock");
    if (!started) return false;
    engine = std::move(*started);
    auto bin = platform::running_program_path()->parent_path();
    auto child = platform::spawn_child({.program = bin / "pemrow-supervisor",
                                        .args = {"--root", root.string(), "--engine", "unix://" + engine->socket().string(), "--start"},
                                        .log_to = root / "logs" / "host.log"});
    if (!child) return false;
    supervisor = std::move(*child);
    hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, root, runtime::executor());
    for (int i = 0; i < 400; ++i) {
      if (runtime::block_on(pipes::send(hub->docker_pipe(), "GET", "/_ping"))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (int i = 0; i < 20; ++i) {
      (void)engine->podman({"run", "-d", "--name", "bench-" + std::to_string(i), "--label",
                            "com.docker.compose.project=bench", testing::Engine::image, "sleep", "600"});
    }
    VmState vm;
    vm.state = Phase::running;
    vm.live = vm.api_ready = true;
    hub->set_vm_state(vm);
    return true;
  }
  ~Standin() {
    if (supervisor.id() > 0) {
      ::kill(supervisor.id(), SIGTERM);
      (void)supervisor.wait();
    }
  }
};

Standin* standin = nullptr;

void BM_ContainerEventThroughStandin(benchmark::State& state) {
  for (auto _ : state) {
    auto done = runtime::block_on(refresh_containers(*standin->hub));
    if (!done) state.SkipWithError(short_text(done.error()).c_str());
  }
}

void BM_ListGetThroughStandin(benchmark::State& state) {
  for (auto _ : state) {
    auto sent = runtime::block_on(pipes::send(standin->hub->docker_pipe(), "GET", "/containers/json?all=1"));
    if (!sent) state.SkipWithError(short_text(sent.error()).c_str());
  }
}

// Processor time of this process over `seconds` of wall time, as a share of one core.
double cpu_share(std::chrono::seconds seconds) {
  auto used = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  double before = used();
  std::this_thread::sleep_for(seconds);
  return (used() - before) / static_cast<double>(seconds.count());
}

// The hub's three loops running against the stand-in with 20 running containers: idle (no window
// shows live data) and while a window does (statistics every 2 s, a publication per tick).
void idle_cpu() {
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, standin->root, runtime::executor());
  Hub::start(hub);
  for (int i = 0; i < 400 && !hub->engine_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double idle = cpu_share(std::chrono::seconds(20));
  hub->viewing.send(true);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double viewed = cpu_share(std::chrono::seconds(20));
  std::printf("hub loops, 20 running containers: no window %.3f %% of one core, a window open %.3f %% (ready %d)\n",
              idle * 100, viewed * 100, hub->engine_ready() ? 1 : 0);
}

}  // namespace
}  // namespace pemrow

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pemrow::Standin standin;
  if (standin.start()) {
    pemrow::standin = &standin;
    benchmark::RegisterBenchmark("BM_ContainerEventThroughStandin/20", pemrow::BM_ContainerEventThroughStandin)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ListGetThroughStandin/20", pemrow::BM_ListGetThroughStandin)->Unit(benchmark::kMicrosecond);
  } else {
    std::cerr << "bench_hub: no engine or stand-in here; the container event is not measured\n";
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (pemrow::standin) pemrow::idle_cpu();
  return 0;
}
