// A burst of 1,000 engine events in one second, delivered to the resource pages' event watcher
// through a small server on the docker pipe (no engine sends events on demand). It counts the
// refreshes the page state makes (each one publishes a changed images view, since every list reply
// names a new image), the bytes of the event stream still unread once the watcher has caught up,
// and the time from the last event written to the last refresh published. The stream's backlog is
// the kernel's send queue of the server's end (SIOCOUTQ: memory of the messages not yet read,
// about 1 KiB a message here, overhead included), at its highest during the burst and once caught up.
//
// Usage: bench_resource_event_burst [runs]   (default 5)

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-windows/hub/hub.h"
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
using Clock = std::chrono::steady_clock;

constexpr int events_in_burst = 1000;
constexpr auto burst_length = std::chrono::seconds(1);

std::string read_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
  return head;
}

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

std::string json_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Bytes written to a socket that its reader has not taken yet.
int unread_bytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// The docker pipe: the first events request gets the burst once the watcher's opening refresh has
// been published; later events requests are held open silent (so an ended stream causes no extra
// refresh); list requests get a list with one image whose id changes with every request.
class BurstServer {
 public:
  BurstServer(std::string path, std::function<bool()> opening_refresh_done)
      : opening_refresh_done_(std::move(opening_refresh_done)) {
    listener_ = std::move(*platform::create_pipe_server(path, 64));
    accept_thread_ = std::thread([this] { serve(); });
  }
  ~BurstServer() {
    stop_ = true;
    accept_thread_.join();
    if (burst_thread_.joinable()) burst_thread_.join();
  }

  std::atomic<int> image_lists{0};
  std::atomic<bool> burst_done{false};
  Clock::time_point first_written, last_written;
  int max_unread = 0;       // during the burst
  int stream_fd = -1;       // the burst's connection, kept open

  int unread_now() const { return unread_bytes(stream_fd); }

 private:
  void serve() {
    int list_serial = 0;
    while (!stop_) {
      pollfd wait{listener_.get(), POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      platform::OwnedHandle client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      std::string head = read_head(client.get());
      if (head.starts_with("GET /events")) {
        write_all(client.get(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
        if (stream_fd < 0) {
          stream_fd = client.get();
          burst_thread_ = std::thread([this] { burst(); });
        }
        held_.push_back(std::move(client));
        continue;
      }
      std::string body = "[]";
      if (head.starts_with("GET /images/json")) {
        ++image_lists;
        body = R"([{"Id":"sha256:)" + std::string(56, 'a') + std::to_string(10000000 + ++list_serial) +
               R"(","RepoTags":["localhost/burst:latest"],"Created":1797460395,"Size":1000000}])";
      } else if (head.starts_with("GET /volumes")) {
        body = R"({"Volumes":[{"Name":"data","Driver":"local"}]})";
      }
      write_all(client.get(), json_reply(body));
    }
  }

  void burst() {
    while (!opening_refresh_done_() && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    static const char* types[] = {"image", "volume", "network"};
    first_written = Clock::now();
    for (int i = 0; i < events_in_burst && !stop_; ++i) {
      std::this_thread::sleep_until(first_written + std::chrono::microseconds(burst_length) * i / events_in_burst);
      std::string line = std::string(R"({"Type":")") + types[i % 3] + R"(","Action":"tag","Actor":{"ID":"x)" +
                         std::to_string(i) + R"("},"time":1797460395,"timeNano":1797460395000000000})" + "\n";
      write_all(stream_fd, chunk(line));
      max_unread = std::max(max_unread, unread_bytes(stream_fd));
    }
    last_written = Clock::now();
    burst_done = true;
  }

  std::function<bool()> opening_refresh_done_;
  platform::OwnedHandle listener_;
  std::vector<platform::OwnedHandle> held_;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_, burst_thread_;
};

struct Figures {
  int refreshes = 0, image_lists = 0, max_unread = 0, unread_after = 0;
  double burst_ms = 0, last_event_to_last_refresh_ms = 0;
};

Figures run_once() {
  testing::TestEnv env;
  std::mutex mutex;
  std::vector<Clock::time_point> published;  // each published images view
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  auto page = std::make_shared<resources::ResourcesPage>(
      hub,
      [&](const std::string& name, const std::string& payload) {
        // The loading view is published before any list came; only views with the image count.
        if (name != "resources:images" || payload.find(R"("count":1)") == std::string::npos) return;
        std::lock_guard lock(mutex);
        published.push_back(Clock::now());
      },
      [] { return true; });
  BurstServer server(hub->docker_pipe(), [&] {
    std::lock_guard lock(mutex);
    return !published.empty();
  });
  VmState vm;
  vm.state = Phase::running;
  vm.live = vm.api_ready = true;
  hub->set_vm_state(vm);
  runtime::spawn(resources::watch_resource_events(page));

  // Caught up: the burst is written and nothing was published for a second after it.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!server.burst_done) continue;
    std::lock_guard lock(mutex);
    if (Clock::now() - std::max(published.back(), server.last_written) > std::chrono::seconds(1)) break;
  }
  Figures f;
  std::lock_guard lock(mutex);
  f.refreshes = static_cast<int>(published.size()) - 1;  // less the opening refresh
  f.image_lists = server.image_lists - 1;
  f.max_unread = server.max_unread;
  f.unread_after = server.unread_now();
  f.burst_ms = std::chrono::duration<double, std::milli>(server.last_written - server.first_written).count();
  f.last_event_to_last_refresh_ms =
      std::chrono::duration<double, std::milli>(published.back() - server.last_written).count();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  std::printf("%d events in %lld ms through the docker pipe; merge window %lld ms\n", events_in_burst,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(burst_length).count()),
              static_cast<long long>(resources::merge_window.count()));
  std::printf("run  burst_ms  refreshes  image_GETs  queue_max_B  queue_after_B  last_event_to_last_refresh_ms\n");
  for (int i = 1; i <= runs; ++i) {
    Figures f = run_once();
    std::printf("%3d  %8.1f  %9d  %10d  %11d  %13d  %29.1f\n", i, f.burst_ms, f.refreshes, f.image_lists, f.max_unread,
                f.unread_after, f.last_event_to_last_refresh_ms);
    std::fflush(stdout);
  }
  // The watchers run for the life of the process, as in the program; the runtime ends them at exit.
  return 0;
}
