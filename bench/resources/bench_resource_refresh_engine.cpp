// One refresh of the resource pages (the four list requests, reading, presenting and publishing
// every page's view) of 2,000 images, 2,000 volumes and 500 networks held by a private Podman
// engine, through the stand-in supervisor's docker pipe as the program reads it; beside the
// engine's own replies to the same four list requests, read as bare bytes through the same pipe,
// alternating round by round in the same run. The program's share is the refresh less the bare
// requests, in wall time and in this process's processor time; the engine's is the bare requests,
// with the processor time of the engine's service and the stand-in beside it.
//
// The engine's images and networks are written into its store before its service starts and the
// volumes made through its API (bench/resources/store_fill.h); the fill's time is printed. The
// engine keeps its locks in files of its own, so its 2,000 volumes take nothing from the
// machine-wide lock table other engines draw from, and everything goes with its folder.
//
// Usage: bench_resource_refresh_engine [rounds]   (default 3)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/request.h"
#include "app-windows/resources/resource_refresh.h"
#include "app-windows/resources/resources_page.h"
#include "bench/resources/store_fill.h"
#include "core/runtime/runtime.h"
#include "tests/standin_fixture/supervised_engine.h"
#include "tests/test_env/test_env.h"

namespace {

using namespace pemrow;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr int image_count = 2000, volume_count = 2000, network_count = 500;

const char* const list_targets[] = {"/images/json", "/volumes", "/networks", "/containers/json?all=1"};

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Processor time (user and system) of a process, in ms.
double process_cpu_ms(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis: state is the 3rd field, utime the 14th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double own_cpu_ms() { return process_cpu_ms(::getpid()); }

// Makes the volumes through the engine's API, several requests at a time.
Status create_volumes(const std::string& pipe, int count) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::string first_error;
  std::mutex error_lock;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (int i; !failed && (i = next++) < count;) {
        nlohmann::json body{{"Name", "bench-vol-" + std::to_string(i)}, {"Labels", {{"env", "bench"}}}};
        auto made = runtime::block_on(pipes::request(pipe, "POST", "/volumes/create", body));
        if (made) {
          (void)runtime::block_on(pipes::read_body(*made));
        } else if (!failed.exchange(true)) {
          std::lock_guard hold(error_lock);
          first_error = long_text(made.error());
        }
      }
    });
  for (auto& w : workers) w.join();
  if (failed) return fail("create a volume: " + first_error);
  return {};
}

// One list request read to its end: its body, and the time from the request to its last byte.
struct ListReply {
  std::string body;
  double ms = 0;
};

Task<ListReply> bare_get(std::string pipe, std::string target) {
  auto start = Clock::now();
  auto reply = co_await pipes::request(std::move(pipe), "GET", std::move(target));
  if (!reply) co_return ListReply{};
  auto body = co_await pipes::read_body(*reply);
  co_return ListReply{body ? std::move(*body) : std::string(), ms_since(start)};
}

// The four requests at once, as the refresh sends them.
Task<std::vector<ListReply>> bare_gets(std::string pipe) {
  auto [a, b, c, d] = co_await (bare_get(pipe, list_targets[0]) && bare_get(pipe, list_targets[1]) &&
                                bare_get(pipe, list_targets[2]) && bare_get(pipe, list_targets[3]));
  co_return std::vector<ListReply>{std::move(a), std::move(b), std::move(c), std::move(d)};
}

// The number of items in a list's body (the volumes come inside an object).
std::size_t count_of(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object() && parsed.contains("Volumes") && parsed["Volumes"].is_array()) return parsed["Volumes"].size();
  return parsed.is_array() ? parsed.size() : 0;
}

struct Round {
  double wall = 0, own_cpu = 0, engine_cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  testing::TestEnv env;

  auto fill_start = Clock::now();
  auto started = testing::start_supervised_engine(
      env.dir(), {},
      {.private_locks = true, .before_service = [](const testing::Engine& engine) -> Status {
         if (auto images = bench::write_images(engine.storage(), image_count); !images) return images;
         return bench::write_networks(engine.network_config(), network_count);
       }});
  if (!started) {
    std::fprintf(stderr, "could not start the engine: %s\n", long_text(started.error()).c_str());
    return 1;
  }
  auto& standin = **started;
  // The written networks go before the engine's own clean-up would remove them one by one.
  struct NetworksGone {
    std::filesystem::path folder;
    ~NetworksGone() { bench::remove_networks(folder); }
  } networks_gone{standin.engine->network_config()};
  double store_ms = ms_since(fill_start);
  auto volumes_start = Clock::now();
  if (auto made = create_volumes(standin.docker_pipe, volume_count); !made) {
    std::fprintf(stderr, "%s\n", long_text(made.error()).c_str());
    return 1;
  }
  double volumes_ms = ms_since(volumes_start);

  std::printf("fill: engine start with the images and networks written %.1f s, %d volumes through the API %.1f s\n",
              store_ms / 1000, volume_count, volumes_ms / 1000);
  const std::string& pipe = standin.docker_pipe;

  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, standin.root, runtime::executor());
  int engine_pid = standin.engine->service_id(), standin_pid = standin.supervisor.id();
  auto measure = [&](auto&& work) {
    double own = own_cpu_ms(), engine = process_cpu_ms(engine_pid) + process_cpu_ms(standin_pid);
    auto start = Clock::now();
    work();
    return Round{ms_since(start), own_cpu_ms() - own, process_cpu_ms(engine_pid) + process_cpu_ms(standin_pid) - engine};
  };

  std::vector<double> bare_wall, refresh_wall, share_wall, share_cpu, bare_engine, refresh_engine;
  for (int i = 1; i <= rounds; ++i) {
    std::vector<ListReply> lists;
    Round bare = measure([&] { lists = runtime::block_on(bare_gets(pipe)); });
    std::size_t bytes = 0;
    for (const auto& list : lists) bytes += list.body.size();
    if (i == 1) {
      std::size_t images = count_of(lists[0].body), volumes = count_of(lists[1].body), networks = count_of(lists[2].body);
      std::printf("engine holds %zu images, %zu volumes, %zu networks (with its own busybox image and default network)\n",
                  images, volumes, networks);
      if (images < image_count || volumes < volume_count || networks < network_count) {
        std::fprintf(stderr, "the engine does not hold what was written; its log:\n%s\n",
                     standin.engine->service_log().c_str());
        return 1;
      }
      std::printf("round  reply_KiB  bare_images/volumes/networks/containers_ms  bare_wall_ms  refresh_wall_ms  share_wall_ms  bare_own_cpu_ms  refresh_own_cpu_ms  "
                  "share_cpu_ms  bare_engine_cpu_ms  refresh_engine_cpu_ms  views_KiB\n");
    }
    std::atomic<std::size_t> sent{0};
    // A new page state each round, so every view is published, as on the first refresh.
    auto page = std::make_shared<resources::ResourcesPage>(
        hub, [&](const std::string&, const std::string& payload) { sent += payload.size(); }, [] { return false; });
    Round refresh = measure([&] {
      runtime::block_on(resources::refresh_resources(page, {.images = true, .volumes = true, .networks = true, .containers = true}));
    });
    char each[64];
    std::snprintf(each, sizeof each, "%.0f/%.0f/%.0f/%.0f", lists[0].ms, lists[1].ms, lists[2].ms, lists[3].ms);
    std::printf("%5d  %9zu  %42s  %12.0f  %15.0f  %13.0f  %15.1f  %18.1f  %12.1f  %18.0f  %21.0f  %9zu\n", i, bytes / 1024, each,
                bare.wall, refresh.wall, refresh.wall - bare.wall, bare.own_cpu, refresh.own_cpu,
                refresh.own_cpu - bare.own_cpu, bare.engine_cpu, refresh.engine_cpu, sent.load() / 1024);
    std::fflush(stdout);
    bare_wall.push_back(bare.wall);
    refresh_wall.push_back(refresh.wall);
    share_wall.push_back(refresh.wall - bare.wall);
    share_cpu.push_back(refresh.own_cpu - bare.own_cpu);
    bare_engine.push_back(bare.engine_cpu);
    refresh_engine.push_back(refresh.engine_cpu);
  }
  if (rounds > 0)
    std::printf("median  bare %.0f ms  refresh %.0f ms  program share %.0f ms wall, %.1f ms processor; engine and stand-in "
                "processor %.0f ms (bare) %.0f ms (refresh)\n",
                median(bare_wall), median(refresh_wall), median(share_wall), median(share_cpu), median(bare_engine),
                median(refresh_engine));
  return 0;
}
