// One refresh of the resource pages (the four list requests, reading, presenting and publishing
// every page's view) of 2,000 images, 2,000 volumes, 500 networks and 50 containers, beside the
// same four list requests read as bare bytes through the same pipe from the same server, in the
// same run. The server on the docker pipe answers from replies made before the clock starts, each
// connection on a thread of its own, so its share is the pipe's and not an engine's work of making
// the lists; the program's share is the refresh less the bare requests. Each run uses a new page
// state, so that every view is published, as on the first refresh after the engine starts.
//
// Usage: bench_resource_refresh [runs]   (default 10)

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/request.h"
#include "app-windows/resources/resource_refresh.h"
#include "app-windows/resources/resources_page.h"
#include "bench/resources/write_all.h"
#include "core/runtime/runtime.h"
#include "platform/handle.h"
#include "platform/pipe.h"
#include "tests/test_env/test_env.h"

namespace {

using namespace pemrow;
using pemrow::bench::write_all;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr int image_count = 2000, volume_count = 2000, network_count = 500, container_count = 50;

const char* const list_targets[] = {"/images/json", "/volumes", "/networks", "/containers/json?all=1"};

std::string hex_id(int serial, char kind) {
  char text[65];
  std::snprintf(text, sizeof text, "%c%063x", kind, serial);
  return text;
}

// Lists shaped as the engine sends them, with the members the pages read and those they skip.
std::map<std::string, std::string> make_bodies() {
  nlohmann::json images = nlohmann::json::array();
  for (int i = 0; i < image_count; ++i)
    images.push_back({{"Id", "sha256:" + hex_id(i, 'a')},
                      {"ParentId", ""},
                      {"RepoTags", {"localhost/app-" + std::to_string(i) + ":latest"}},
                      {"RepoDigests", {"localhost/app-" + std::to_string(i) + "@sha256:" + hex_id(i, 'd')}},
                      {"Created", 1797460395 - i * 60},
                      {"Size", 1000000 + i * 1000},
                      {"SharedSize", 0},
                      {"VirtualSize", 1000000 + i * 1000},
                      {"Labels", {{"org.example.version", std::to_string(i)}}},
                      {"Containers", 0}});
  nlohmann::json volumes = nlohmann::json::array();
  for (int i = 0; i < volume_count; ++i) {
    std::string name = "vol-" + std::to_string(i);
    volumes.push_back({{"Name", name},
                       {"Driver", "local"},
                       {"Mountpoint", "/var/lib/containers/storage/volumes/" + name + "/_data"},
                       {"CreatedAt", "2026-12-17T10:00:00Z"},
                       {"Labels", {{"env", "bench"}}},
                       {"Scope", "local"},
                       {"Options", nlohmann::json::object()}});
  }
  nlohmann::json networks = nlohmann::json::array();
  for (int i = 0; i < network_count; ++i)
    networks.push_back({{"Name", "net-" + std::to_string(i)},
                        {"Id", hex_id(i, 'n')},
                        {"Created", "2026-12-17T10:00:00.000000000Z"},
                        {"Scope", "local"},
                        {"Driver", "bridge"},
                        {"EnableIPv6", false},
                        {"IPAM", {{"Driver", "default"}, {"Config", {{{"Subnet", "10.89.0.0/24"}, {"Gateway", "10.89.0.1"}}}}}},
                        {"Internal", false},
                        {"Attachable", false},
                        {"Containers", nlohmann::json::object()},
                        {"Options", nlohmann::json::object()},
                        {"Labels", nlohmann::json::object()}});
  nlohmann::json containers = nlohmann::json::array();
  for (int i = 0; i < container_count; ++i) {
    std::string name = "ctr-" + std::to_string(i);
    containers.push_back(
        {{"Id", hex_id(i, 'c')},
         {"Names", {"/" + name}},
         {"Image", "localhost/app-" + std::to_string(i) + ":latest"},
         {"ImageID", "sha256:" + hex_id(i, 'a')},
         {"Command", "sleep infinity"},
         {"Created", 1797460395},
         {"State", "running"},
         {"Status", "Up 2 hours"},
         {"Ports", {{{"IP", "0.0.0.0"}, {"PrivatePort", 80}, {"PublicPort", 8000 + i}, {"Type", "tcp"}}}},
         {"Labels", nlohmann::json::object()},
         {"Mounts", {{{"Type", "volume"}, {"Name", "vol-" + std::to_string(i)}, {"Destination", "/data"}}}},
         {"NetworkSettings", {{"Networks", {{"net-" + std::to_string(i % network_count), {{"NetworkID", hex_id(i, 'n')}}}}}}}});
  }
  auto reply = [](const nlohmann::json& body) {
    std::string text = body.dump();
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\n\r\n" + text;
  };
  return {{"/images/json", reply(images)},
          {"/volumes", reply(nlohmann::json{{"Volumes", volumes}, {"Warnings", nullptr}})},
          {"/networks", reply(networks)},
          {"/containers/json?all=1", reply(containers)}};
}

// Answers each connection's GET from the prepared replies, on a thread per connection.
class ListServer {
 public:
  ListServer(std::string path, std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    listener_ = std::move(*platform::create_pipe_server(path, 64));
    accept_thread_ = std::thread([this] { serve(); });
  }
  ~ListServer() {
    stop_ = true;
    accept_thread_.join();
    for (auto& t : connections_) t.join();
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd wait{listener_.get(), POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      connections_.emplace_back([this, client] {
        platform::OwnedHandle owned(client);
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) head += c;
        std::string target = head.substr(4, head.find(' ', 4) - 4);
        auto found = replies_.find(target);
        write_all(client, found != replies_.end() ? found->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      });
    }
  }

  std::map<std::string, std::string> replies_;
  platform::OwnedHandle listener_;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
};

// One list request read to its end as bytes; their count.
Task<std::size_t> bare_get(std::string pipe, std::string target) {
  auto reply = co_await pipes::request(std::move(pipe), "GET", std::move(target));
  if (!reply) co_return 0;
  auto body = co_await pipes::read_body(*reply);
  co_return body ? body->size() : 0;
}

// The four requests at once, as the refresh sends them.
Task<std::size_t> bare_gets(std::string pipe) {
  auto [a, b, c, d] = co_await (bare_get(pipe, list_targets[0]) && bare_get(pipe, list_targets[1]) &&
                                bare_get(pipe, list_targets[2]) && bare_get(pipe, list_targets[3]));
  co_return a + b + c + d;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  testing::TestEnv env;
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  ListServer server(hub->docker_pipe(), make_bodies());
  std::printf("%d images, %d volumes, %d networks, %d containers; each run: the bare GETs, then one refresh\n", image_count,
              volume_count, network_count, container_count);
  std::printf("run  reply_KiB  bare_GETs_ms  refresh_ms  program_share_ms  of_which_present_publish_ms  views_sent_KiB\n");
  std::vector<double> bare_all, refresh_all, share_all, publish_all;
  for (int i = 0; i <= runs; ++i) {
    auto start = Clock::now();
    std::size_t bytes = runtime::block_on(bare_gets(hub->docker_pipe()));
    double bare = ms_since(start);

    std::atomic<std::size_t> sent{0};
    auto page = std::make_shared<resources::ResourcesPage>(
        hub, [&](const std::string&, const std::string& payload) { sent += payload.size(); }, [] { return false; });
    start = Clock::now();
    runtime::block_on(resources::refresh_resources(page, {.images = true, .volumes = true, .networks = true, .containers = true}));
    double refresh = ms_since(start);
    std::size_t views = sent;

    // Presenting and publishing alone: the same views built and sent again.
    page->with_state([](resources::ResourcesState& s) { s.emitted.clear(); });
    start = Clock::now();
    page->publish();
    double publish = ms_since(start);

    if (i == 0) continue;  // the first run warms the allocator and the server's threads
    std::printf("%3d  %9zu  %12.1f  %10.1f  %16.1f  %27.1f  %14zu\n", i, bytes / 1024, bare, refresh, refresh - bare,
                publish, views / 1024);
    std::fflush(stdout);
    bare_all.push_back(bare);
    refresh_all.push_back(refresh);
    share_all.push_back(refresh - bare);
    publish_all.push_back(publish);
  }
  if (runs > 0)
    std::printf("median     bare %.1f ms  refresh %.1f ms  program share %.1f ms  present+publish %.1f ms\n",
                median(bare_all), median(refresh_all), median(share_all), median(publish_all));
  return 0;
}
