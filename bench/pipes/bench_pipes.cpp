// Requests per second over a pipe, one connection per request, against an in-process server:
// the program's request client (pipes::request with the body read, and pipes::get_json) beside a
// raw baseline that connects, writes the same request bytes and reads the reply to its end with
// plain blocking sockets. The ratio of the two is the figure that matters.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "platform/pipe.h"
#include "tests/test_env/test_env.h"

namespace {

using namespace pemrow;

constexpr int batch = 50;  // requests per benchmark iteration
const std::string pipe = "\\\\.\\pipe\\pemrow-bench-docker";
// Nothing here asks for the connection to be closed; the raw client finds the end of the reply
// because `Server` closes after each one.
const std::string request_bytes =
    "GET /containers/json?all=1 HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n\r\n";

std::string reply_with(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// About 1 MB: a list of container-like objects.
std::string large_list() {
  std::string body = "[";
  // The size is tested before each object is added, so the body ends slightly above 1,000,000
  // bytes. Ids repeat one letter: object 0 has 64 times `a`, object 25 `z`, and object 26 `a`
  // again.
  for (int i = 0; body.size() < 1'000'000; ++i) {
    if (i) body += ',';
    body += R"({"Id":")" + std::string(64, 'a' + i % 26) + R"(","Names":["/c)" + std::to_string(i) +
            R"("],"Image":"localhost/busybox:test","State":"running","Status":"Up 2 hours","Created":1797460395,"Labels":{"com.docker.compose.project":"p"}})";
  }
  return body + "]";
}

// Serves the same reply to every connection: reads the request head, writes the reply, closes.
class Server {
 public:
  explicit Server(std::string reply) : reply_(std::move(reply)) {
    listener_ = std::move(*platform::create_pipe_server(pipe, 128));
    // Started last, since `serve` uses the listener and the reply at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stop_ = true;
    // The join can wait out one 50 ms poll. Without it, destroying a running `std::thread` would
    // end the process.
    thread_.join();
  }

 private:
  void serve() {
    char buffer[8192];
    while (!stop_) {
      pollfd wait{listener_.get(), POLLIN, 0};
      // The timeout lets the loop notice `stop_` when no client comes. Connections are served one
      // after another, which suits clients that send their requests in sequence.
      if (::poll(&wait, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string got;
      // The head may arrive in pieces, so the search covers all bytes so far and finds a blank
      // line split between two reads.
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      for (size_t done = 0; done < reply_.size();) {
        // A send may take only part of a large reply, so `done` marks where to resume.
        // `MSG_NOSIGNAL` turns a vanished client into an error that ends the loop instead of a
        // SIGPIPE that ends the process.
        ssize_t n = ::send(fd, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    }
  }

  std::string reply_;
  platform::OwnedHandle listener_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

size_t raw_request(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  ::send(fd, request_bytes.data(), request_bytes.size(), MSG_NOSIGNAL);
  // Kept between calls so that the baseline does not allocate and zero 256 KiB per request. A 1 MB
  // reply takes at least four reads.
  static thread_local std::vector<char> buffer(256 * 1024);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
  ::close(fd);
  // Counts the reply head as well as the body.
  return total;
}

// Awaits each request before starting the next, as the raw loop does. Failures abort, since a
// request that failed early would pass for a fast one. The total is body bytes or, when decoding,
// list elements, so it only serves to keep the results in use.
Task<size_t> client_batch(bool decode) {
  size_t total = 0;
  for (int i = 0; i < batch; ++i) {
    if (decode) {
      auto list = co_await pipes::get_json<nlohmann::json>(pipe, "/containers/json?all=1");
      if (!list) std::abort();
      total += list->size();
    } else {
      auto reply = co_await pipes::request(pipe, "GET", "/containers/json?all=1");
      if (!reply) std::abort();
      auto body = co_await pipes::read_body(*reply);
      if (!body) std::abort();
      total += body->size();
    }
  }
  co_return total;
}

void run_raw(benchmark::State& state, const std::string& body) {
  testing::TestEnv env;
  Server server(reply_with(body));
  // Resolved once, before the loop, so the baseline does not pay for looking up the name.
  auto socket_path = *platform::pipe_socket_path(pipe, false);
  for (auto _ : state)
    for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(raw_request(socket_path));
  state.SetItemsProcessed(state.iterations() * batch);
}

void run_client(benchmark::State& state, const std::string& body, bool decode) {
  testing::TestEnv env;
  Server server(reply_with(body));
  // `block_on` is entered once per 50 requests, which spreads its own cost over the batch.
  for (auto _ : state) benchmark::DoNotOptimize(runtime::block_on(client_batch(decode)));
  state.SetItemsProcessed(state.iterations() * batch);
}

const std::string tiny = "{}";
// Built on first use and shared by the three 1 MB benchmarks; the call is made before their timed
// loops start.
const std::string& large() {
  static const std::string body = large_list();
  return body;
}

void BM_Raw_Tiny(benchmark::State& state) { run_raw(state, tiny); }
void BM_Request_Tiny(benchmark::State& state) { run_client(state, tiny, false); }
void BM_GetJson_Tiny(benchmark::State& state) { run_client(state, tiny, true); }
void BM_Raw_1MB(benchmark::State& state) { run_raw(state, large()); }
void BM_Request_1MB(benchmark::State& state) { run_client(state, large(), false); }
void BM_GetJson_1MB(benchmark::State& state) { run_client(state, large(), true); }

// Wall time is used because the server works on its own thread while the client waits, which the
// client's processor time would miss. The time reported is for a batch of 50 requests; the items
// rate is per request.
BENCHMARK(BM_Raw_Tiny)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Request_Tiny)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetJson_Tiny)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Raw_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Request_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetJson_1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
