/*
 * Runs a TLS server on the loopback address: one thread accepts connections and hands each to a
 * thread of its own. A connection reads a request head, copies the reply scripted for its path,
 * writes it and closes. Scripting calls and connections share the maps and the trickle count under
 * one mutex, so a test may script replies while the server runs. A held reply waits on the
 * condition variable between bytes until a trickle or the destructor wakes it.
 */
#include "app-windows/updates/test_feed_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <stdexcept>

namespace pemrow::updates::testing {

TestFeedServer::TestFeedServer(const std::filesystem::path& cert, const std::filesystem::path& key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test feed: the certificate or key does not load");
  }
  ctx_ = ctx;
  // A client that gave up on a held reply closes its end: the next write must fail, not kill.
  ::signal(SIGPIPE, SIG_IGN);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one; getsockname then writes the chosen port into
  // this same struct.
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
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex although it is atomic: otherwise a held reply could test its condition
    // just before the change, fall asleep just after the notify and block the join.
    stopping_ = true;
  }
  trickled_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // The serving thread joins its connections before it ends, so after this join no thread uses the
  // TLS context and it can be freed.
  thread_.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TestFeedServer::answer(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  replies_[path] = Reply{status, std::move(body)};
}

void TestFeedServer::hold(const std::string& path, int status, std::string body, std::size_t sent) {
  std::lock_guard lock(mutex_);
  replies_[path] = Reply{status, std::move(body), sent};
}

void TestFeedServer::trickle() {
  {
    std::lock_guard lock(mutex_);
    ++trickles_;
  }
  trickled_.notify_all();
}

int TestFeedServer::requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  return counts_[path];
}

void TestFeedServer::serve() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A connection of its own thread: a held reply must not hold the next request back.
    connections_.emplace_back([this, fd] { respond(fd); });
  }
  for (auto& connection : connections_) connection.join();
}

void TestFeedServer::respond(int fd) {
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
    // For "GET /latest.json HTTP/1.1" the path starts at 4 and the next space is at 16, which
    // gives the 12 characters "/latest.json".
    std::string path = request.substr(start, request.find(' ', start) - start);
    Reply reply;
    std::size_t seen = 0;  // trickles asked for before this request do not count
    {
      std::lock_guard lock(mutex_);
      seen = trickles_;
      ++counts_[path];
      if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nConnection: close\r\n";
    if (reply.status != 204) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    std::string out = head + (reply.status == 204 ? std::string() : reply.body);
    auto write = [&](std::size_t from, std::size_t to) {
      while (from < to) {
        int n = SSL_write(ssl, out.data() + from, static_cast<int>(to - from));
        if (n <= 0) return false;
        from += static_cast<std::size_t>(n);
      }
      return true;
    };
    // `held` counts body bytes only; the head goes out whole. With an 80-byte head, a 10-byte body
    // and 3 held, 83 bytes go at once and 7 wait for a trickle each. The minimum covers a `held`
    // beyond the body's end.
    std::size_t done = reply.held ? std::min(out.size(), head.size() + *reply.held) : out.size();
    bool open = write(0, done);
    while (open && done < out.size()) {
      {
        std::unique_lock lock(mutex_);
        // Each connection counts the trickles it has used, so several that arrive before it wakes
        // still release one byte each.
        trickled_.wait(lock, [&] { return stopping_ || trickles_ > seen; });
        if (stopping_) break;
        ++seen;
      }
      open = write(done, done + 1);
      ++done;
    }
    if (open) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace pemrow::updates::testing
