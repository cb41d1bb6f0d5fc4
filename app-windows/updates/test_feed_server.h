#pragma once
// A release feed for tests: an HTTPS server on 127.0.0.1 with a certificate of a test CA, that
// answers each path with a scripted status and body and counts the requests.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pemrow::updates::testing {

class TestFeedServer {
 public:
  // `cert` and `key`: the server's certificate (for IP 127.0.0.1) and key, PEM files.
  TestFeedServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~TestFeedServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void answer(const std::string& path, int status, std::string body);
  int requests(const std::string& path);

 private:
  void serve();
  struct Reply {
    int status = 404;
    std::string body;
  };
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> counts_;
  void* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace pemrow::updates::testing
