/*
 * Plays back scripted HTTP replies from one background thread, which takes connections one at a
 * time: read a request, record it, write the reply's chunks, close. The test's thread steers it
 * through two pipes, one to end the server and one to let a held reply go on. The mutex covers
 * what both threads touch, the recorded requests and the held client's descriptor.
 */
#include "tests/fake_pipe_server/fake_pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <cstdio>
#include <stdexcept>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/pipe.h"

namespace pemrow::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads one request: the head, then as many body bytes as its content-length says.
std::string read_request(int fd) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t wanted = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        head_end += 4;
        std::string head = data.substr(0, head_end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The match is 17 characters long, CR LF included, so the number starts there; stoul skips
        // the space before it. Without the header the request ends with its head.
        if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
          wanted = std::stoul(head.substr(at + 17));
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + wanted) return data;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

void write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL makes a client that has hung up an error here instead of a SIGPIPE that would
    // end the test program.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// The size is in hexadecimal: 26 bytes of data start with "1a". Empty data gives "0" and a blank
// line, which ends a chunked body.
std::string http_chunk(std::string_view data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

// Each line in `extra_headers` must bring its own CR LF, since the head is joined as it stands.
ScriptedReply http_reply(int status, std::string body, std::string extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + extra_headers;
  if (status != 204 && status != 304) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return ScriptedReply{.chunks = {head + "\r\n" + body}};
}

FakePipeServer::FakePipeServer(std::string pipe_path, std::vector<ScriptedReply> replies)
    : pipe_path_(std::move(pipe_path)), replies_(std::move(replies)) {
  auto listener = platform::create_pipe_server(pipe_path_);
  if (!listener) throw std::runtime_error("listen on " + pipe_path_ + ": " + listener.error().text);
  listener_ = std::move(*listener);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  int release[2];
  if (::pipe2(release, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  release_read_.reset(release[0]);
  release_write_.reset(release[1]);
  // Started last, because serve() uses the listener and both pipes at once.
  thread_ = std::thread([this] { serve(); });
}

FakePipeServer::~FakePipeServer() {
  ::write(wake_write_.get(), "x", 1);
  thread_.join();
}

std::vector<std::string> FakePipeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakePipeServer::holding_and_read() const {
  std::lock_guard lock(mutex_);
  // A stream socket's bytes count against the sender until the receiver reads them.
  int unread = 0;
  return held_client_ >= 0 && ::ioctl(held_client_, SIOCOUTQ, &unread) == 0 && unread == 0;
}

// The byte waits in the pipe, so a release that comes before the hold lets that hold pass at once.
// Each call pays for one hold.
void FakePipeServer::release() { ::write(release_write_.get(), "x", 1); }

bool FakePipeServer::hold(int client) {
  {
    std::lock_guard lock(mutex_);
    held_client_ = client;
  }
  pollfd waits[2] = {{release_read_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
  // When both pipes are ready, the server's end wins over the release.
  bool released = ::poll(waits, 2, -1) > 0 && !waits[1].revents;
  if (released) {
    char byte;
    ::read(release_read_.get(), &byte, 1);
  }
  // Cleared before serve() closes the client, so holding_and_read() never asks about a closed
  // descriptor.
  std::lock_guard lock(mutex_);
  held_client_ = -1;
  return released;
}

void FakePipeServer::serve() {
  size_t served = 0;
  for (;;) {
    pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    // The wake byte is never read, so it stays visible to every later poll, in hold() and between
    // chunks too.
    if (::poll(waits, 2, -1) < 0 || waits[1].revents) return;
    platform::OwnedHandle client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    std::string request = read_request(client.get());
    {
      // Recorded before the first chunk goes out: a client that has seen its reply finds its
      // request in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // With two replies, connections 0, 1, 2 and 3 get replies 0, 1, 1 and 1.
    const ScriptedReply& reply = replies_[std::min(served++, replies_.size() - 1)];
    for (size_t i = 0; i < reply.chunks.size(); ++i) {
      // The pause ends early when the server is dropped, so a test may script one longer than it
      // will ever wait.
      if (i) {
        pollfd wake{wake_read_.get(), POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(reply.pause.count())) > 0) return;
      }
      if (reply.hold_before == i && !hold(client.get())) return;
      write_all(client.get(), reply.chunks[i]);
    }
  }
}

}  // namespace pemrow::testing
