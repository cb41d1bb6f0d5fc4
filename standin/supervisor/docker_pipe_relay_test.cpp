// The docker pipe in front of an engine that refuses a request before it has read the body (as
// the engine does for an archive sent into a container that is gone): the refusal reaches the
// client, however far the client had got with the body. A real engine shows this only under load,
// when its close overtakes the relayed reply; this engine stops reading at once and refuses later.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app-windows/pipes/request.h"
#include "app-windows/pipes/request_with_body.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

using runtime::block_on;
using testing::eventually;

constexpr std::string_view refusal_body = R"({"message":"no such container"})";

void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An engine on a socket of its own: every request is answered with an empty success, but for an
// archive sent into a container, whose connection stops being read right after its head and is
// then refused.
class RefusingEngine {
 public:
  explicit RefusingEngine(const std::filesystem::path& socket) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{.sun_family = AF_UNIX};
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~RefusingEngine() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int refused() const { return refused_; }

 private:
  void serve() {
    while (true) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string head;
      char c;
      while (!head.ends_with("\r\n\r\n") && ::read(fd, &c, 1) == 1) head += c;
      if (head.find("/archive?") != std::string::npos) {
        ::shutdown(fd, SHUT_RD);
        write_text(fd, "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(refusal_body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(refusal_body));
        ++refused_;
      } else {
        std::string body = head.starts_with("GET /_ping") ? "OK" : head.find("/json") != std::string::npos ? "[]" : "{}";
        write_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::atomic<int> refused_ = 0;
  std::thread thread_;
};

TEST(DockerPipeRelay, ARefusalBeforeTheBodyIsReadReachesTheClient) {
  testing::TestEnv env;
  const auto root = env.dir() / "root";
  std::filesystem::create_directories(root / "logs");
  std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = false\n";
  RefusingEngine engine(env.dir() / "engine.sock");
  auto supervisor = platform::spawn_child(
      {.program = platform::running_program_path()->parent_path() / "pemrow-supervisor",
       .args = {"--root", root.string(), "--engine", "unix://" + (env.dir() / "engine.sock").string(), "--start"},
       .log_to = root / "logs" / "host.log"});
  ASSERT_TRUE(supervisor) << supervisor.error().text;
  const auto docker = pipes::pipe_path(root, pipes::docker_pipe);
  ASSERT_TRUE(eventually([&] { return block_on(pipes::send(docker, "GET", "/_ping")).has_value(); }));

  // Far more body than the sockets between client, supervisor and engine hold.
  constexpr std::uint64_t length = 32 * 1024 * 1024;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::uint64_t pulled = 0;
    auto sent = block_on(pipes::request_with_body(docker, "PUT", "/containers/gone/archive?path=%2F", "application/x-tar",
                                                  length, [&](std::string& into) -> Result<bool> {
                                                    into.assign(std::min<std::uint64_t>(64 * 1024, length - pulled), 'x');
                                                    pulled += into.size();
                                                    return pulled < length;
                                                  }));
    ASSERT_FALSE(sent) << "the engine's refusal came back as a success";
    const Error* http = find_http(sent.error());
    ASSERT_NE(http, nullptr) << "attempt " << attempt << ": " << long_text(sent.error());
    EXPECT_EQ(http->status, 404);
    EXPECT_EQ(short_text(sent.error()), "no such container");
  }
  EXPECT_EQ(engine.refused(), 20);
  ::kill(supervisor->id(), SIGTERM);
  (void)supervisor->wait();
}

}  // namespace
}  // namespace pemrow
