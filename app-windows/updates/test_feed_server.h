#pragma once
// A release feed for tests: an HTTPS server on 127.0.0.1 with a certificate of a test CA, that
// answers each path with a scripted status and body and counts the requests. A held reply
// trickles: its body stops after a few bytes and goes on one byte at each `trickle`, so a test
// holds a slow server as long as it likes without timing anything.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pemrow::updates::testing {

class TestFeedServer {
 public:
  // `cert` and `key`: the server's certificate (for IP 127.0.0.1) and key, PEM files.
  TestFeedServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~TestFeedServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void answer(const std::string& path, int status, std::string body);
  // Like `answer`, but only the first `sent` bytes of the body go out before the first `trickle`.
  void hold(const std::string& path, int status, std::string body, std::size_t sent);
  void trickle();
  int requests(const std::string& path);

 private:
  void serve();
  void respond(int fd);
  struct Reply {
    int status = 404;
    std::string body;
    std::optional<std::size_t> held;  // bytes sent before the first trickle
  };
  std::mutex mutex_;
  std::condition_variable trickled_;
  std::size_t trickles_ = 0;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> counts_;
  void* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // the serving thread's own
};

}  // namespace pemrow::updates::testing
