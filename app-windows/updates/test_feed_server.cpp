#include "app-windows/updates/test_feed_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pemrow::updates::testing {

TestFeedServer::TestFeedServer(const std::filesystem::path& cert, const std::filesystem::path& key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test feed: the certificate or key does not load");
  }
  ctx_ = ctx;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test feed: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TestFeedServer::~TestFeedServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TestFeedServer::answer(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  replies_[path] = Reply{status, std::move(body)};
}

int TestFeedServer::requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  return counts_[path];
}

void TestFeedServer::serve() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // "GET /path HTTP/1.1"
      std::size_t start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nConnection: close\r\n";
      if (reply.status != 204) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      head += "\r\n";
      std::string out = head + (reply.status == 204 ? std::string() : reply.body);
      std::size_t done = 0;
      while (done < out.size()) {
        int n = SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace pemrow::updates::testing
