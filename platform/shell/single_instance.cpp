/*
 * Decides whether this process is the first of its user, and carries a later start's command line
 * to the first. `acquire_instance` tries to connect before it binds: a connection means another
 * instance is running and gets the arguments, otherwise the bound descriptor goes to an
 * `InstanceGuard`. The guard works through GLib sources on the main loop, one for the listening
 * socket and two for each connection, a reader and a time limit. A message is one JSON object
 * ended by the sender's shutdown of its writing side, and the receiver answers merely by closing.
 * Every path that ends a connection once it is held as a peer goes through `drop`.
 */
#include "platform/shell/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pemrow::shell {
namespace {

constexpr std::size_t message_limit = 1 << 20;
// A second start writes its message at once; a peer still sending after this long is not one.
constexpr unsigned message_seconds = 5;

// A folder only we may enter: ours, and no access for group or others.
bool private_folder(const std::string& path) {
  // `lstat` does not follow links, so a symbolic link put in the folder's place fails the
  // directory test. The mask 077 covers all bits of group and others: 0700 leaves 0 and passes,
  // 0750 leaves 050 and is refused.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

Result<std::string> runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && private_folder(runtime)) {
    return std::string(runtime);
  }
  std::string folder = "/tmp/pemrow-" + std::to_string(geteuid());
  // A folder that exists already is accepted here because the check below still decides: in /tmp
  // another user could have made that name first.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(with_context("create " + folder, errno_error(errno)));
  }
  if (!private_folder(folder)) {
    return fail(permission_denied(folder + " is not a private folder of this user"));
  }
  return folder;
}

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy below includes the terminating zero, so a path exactly as long as `sun_path` is
  // already too long. With Linux's 108 bytes, 107 characters is the most that fits.
  if (path.size() >= sizeof address.sun_path) return fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_us(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // The kernel supplies these credentials, not the peer. If they can't be read, the peer counts as
  // foreign.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

void set_timeouts(int fd) {
  // Each limit bounds a single blocking call, not the exchange as a whole.
  timeval timeout{.tv_sec = 5, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    // Meant for a blocking socket: a send that times out fails with EAGAIN and ends the write as
    // an error, with part of the data possibly sent.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

enum class Forward { sent, nobody_listening };

// Connects to a running instance and hands it the arguments.
Result<Forward> forward(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(with_context("socket", errno_error(errno)));
  if (connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
    // `close` may overwrite errno, so it is saved first.
    int error = errno;
    close(fd);
    // ENOENT means there is no socket file, ECONNREFUSED a file with no listener behind it. Both
    // let the caller try to bind; other errors end the start.
    if (error == ENOENT || error == ECONNREFUSED) return Forward::nobody_listening;
    return fail(with_context("connect " + path, errno_error(error)));
  }
  // Checked before anything is written, so the arguments never go to another user's process.
  if (!peer_is_us(fd)) {
    close(fd);
    return fail(permission_denied("the instance socket " + path + " is served by another user"));
  }
  set_timeouts(fd);
  std::string message = nlohmann::json{{"args", args}, {"cwd", cwd}}.dump();
  // The message has no length field. Shutting down the writing side is what tells the receiver
  // that it is whole, while this side can still read the answer.
  bool ok = write_all(fd, message) && shutdown(fd, SHUT_WR) == 0;
  char ack = 0;
  // The running instance closes the connection once it has taken the message.
  ok = ok && ::recv(fd, &ack, 1, 0) >= 0;
  close(fd);
  if (!ok) return fail("forward the command line to the running instance");
  return Forward::sent;
}

Result<int> listen_at(const std::string& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(with_context("socket", errno_error(errno)));
  if (bind(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
    int error = errno;
    close(fd);
    return fail(with_context("bind " + path, errno_error(error)));
  }
  chmod(path.c_str(), 0600);
  if (listen(fd, 8) != 0) {
    int error = errno;
    close(fd);
    // `bind` created the file and `close` does not remove it.
    unlink(path.c_str());
    return fail(with_context("listen " + path, errno_error(error)));
  }
  return fd;
}

}  // namespace

Result<std::string> instance_socket_path(const std::string& identifier) {
  auto folder = runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  return *folder + "/" + identifier + ".instance";
}

Result<GuardOutcome> acquire_instance(const std::string& identifier, const std::vector<std::string>& args,
                                      const std::string& cwd, SecondStartHandler on_second_start) {
  auto path = instance_socket_path(identifier);
  if (!path) return std::unexpected(path.error());
  // Two tries: a socket left by a crashed instance refuses connections and is replaced once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto forwarded = forward(*path, args, cwd);
    if (!forwarded) return std::unexpected(forwarded.error());
    if (*forwarded == Forward::sent) return GuardOutcome{.forwarded = true};
    auto fd = listen_at(*path);
    if (fd) return GuardOutcome{.guard = std::make_unique<InstanceGuard>(*fd, *path, std::move(on_second_start))};
    if (fd.error().cause && fd.error().cause->code == EADDRINUSE) {
      // Either a stale socket or another first start that just bound it: look again.
      if (forward(*path, args, cwd).value_or(Forward::nobody_listening) == Forward::sent) {
        return GuardOutcome{.forwarded = true};
      }
      unlink(path->c_str());
      continue;
    }
    return std::unexpected(fd.error());
  }
  return fail("take the single-instance socket " + *path);
}

// Held by unique_ptr because GLib's callbacks keep its raw address, which must stay the same until
// `drop` removes both sources. A source id of 0 means there is none.
struct InstanceGuard::Peer {
  InstanceGuard* guard;
  int fd;
  std::string data;
  unsigned read_source = 0, limit_source = 0;
};

namespace {

// What a whole message asks for: the second start's arguments and working folder.
void hand_on(const std::string& text, const SecondStartHandler& handler) {
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // returns here. One argument that is not a string discards the whole message, while a missing
  // `cwd` merely becomes empty.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return;
  std::vector<std::string> args;
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return;
    args.push_back(arg.get<std::string>());
  }
  std::string cwd = message.contains("cwd") && message["cwd"].is_string() ? message["cwd"].get<std::string>() : "";
  if (handler) handler(std::move(args), std::move(cwd));
}

}  // namespace

InstanceGuard::InstanceGuard(int fd, std::string path, SecondStartHandler handler)
    : fd_(fd), path_(std::move(path)), handler_(std::move(handler)) {
  source_ = g_unix_fd_add(
      fd_, G_IO_IN,
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<InstanceGuard*>(data)->accept_one();
        return G_SOURCE_CONTINUE;
      },
      this);
}

InstanceGuard::~InstanceGuard() {
  while (!peers_.empty()) drop(*peers_.front());
  // The source goes before the descriptor is closed, so the loop never polls a number that may
  // since belong to something else.
  if (source_) g_source_remove(source_);
  close(fd_);
  unlink(path_.c_str());
}

void InstanceGuard::accept_one() {
  // Takes one connection per call; if more are waiting, the listening socket stays readable and
  // the loop calls again. The new descriptor must be non-blocking, or the read loop in `read_from`
  // would stall the main loop once the data ran out.
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // Another user's process never gets its message looked at.
  if (!peer_is_us(fd)) {
    close(fd);
    return;
  }
  auto& peer = *peers_.emplace_back(std::make_unique<Peer>(Peer{.guard = this, .fd = fd}));
  peer.read_source = g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* peer = static_cast<Peer*>(data);
        peer->guard->read_from(*peer);
        return G_SOURCE_CONTINUE;  // a peer that is done has removed this source already
      },
      &peer);
  // Runs from the accept and is never restarted by arriving data, so sending a byte now and then
  // does not extend it.
  peer.limit_source = g_timeout_add_seconds(
      message_seconds,
      +[](gpointer data) -> gboolean {
        auto* peer = static_cast<Peer*>(data);
        peer->limit_source = 0;  // this source ends with the return
        peer->guard->drop(*peer);
        return G_SOURCE_REMOVE;
      },
      &peer);
}

// Takes what has arrived; at the end of the message the peer is closed (its answer that the
// message was taken) and the message handed on.
void InstanceGuard::read_from(Peer& peer) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // Nothing more for now: what has arrived stays in `peer.data` until the source fires again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0) break;
    if (got == 0) {
      // Moved out first because `drop` destroys the peer. Dropping before handing on also releases
      // the waiting sender before the handler runs, however long that takes.
      std::string text = std::move(peer.data);
      drop(peer);
      hand_on(text, handler_);
      return;
    }
    peer.data.append(buffer, static_cast<std::size_t>(got));
    // Checked after the append, so a message of exactly 1,048,576 bytes passes and the buffer can
    // exceed the limit by at most one 4096-byte read.
    if (peer.data.size() > message_limit) break;
  }
  drop(peer);
}

void InstanceGuard::drop(Peer& peer) {
  if (peer.read_source) g_source_remove(peer.read_source);
  if (peer.limit_source) g_source_remove(peer.limit_source);
  close(peer.fd);
  // Destroys the peer, so neither this function nor its callers may use the reference afterwards.
  peers_.remove_if([&](const std::unique_ptr<Peer>& held) { return held.get() == &peer; });
}

}  // namespace pemrow::shell
