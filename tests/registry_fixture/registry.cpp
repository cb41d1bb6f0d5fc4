/*
 * Runs docker-registry on loopback, fills it through a Podman whose storage lives in the same
 * temporary folder, and offers a relay that stalls replies after a set number of bytes. The
 * registry counts as started once its log names a port and that port takes a connection. The relay
 * runs one accepting thread and one thread per connection, which share a wake pipe, a thread list
 * guarded by a mutex and two atomic counters. Its destructor writes one byte to that pipe and then
 * joins them.
 */
#include "tests/registry_fixture/registry.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/child_wait/child_wait.h"

namespace pemrow::testing {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// mkdtemp replaces the six X's inside `pattern` itself, so the string afterwards is the folder's
// path. Failure gives an empty path and leaves the reason in errno for the caller.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pemrow-registry-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// The registry signs its upload state with this secret. Given none, it draws one at start from the
// kernel's random source, which on a freshly booted machine can hold the start for minutes.
std::string random_secret() {
  // Each byte is reduced to one hex digit, so 167 gives '7' (167 % 16). As 256 is a multiple of
  // 16, all digits stay equally likely.
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  std::string secret;
  for (int i = 0; i < 32; ++i) secret += "0123456789abcdef"[static_cast<unsigned char>(urandom.get()) % 16];
  return secret;
}

// An empty handle means the port took no connection. That makes it a readiness probe in
// LoopbackRegistry::start as well as the relay's way to its upstream.
platform::OwnedHandle connect_loopback(int port) {
  platform::OwnedHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

}  // namespace

Result<std::unique_ptr<LoopbackRegistry>> LoopbackRegistry::start() {
  std::unique_ptr<LoopbackRegistry> registry(new LoopbackRegistry());
  registry->dir_ = make_temp_dir();
  if (registry->dir_.empty()) return fail(errno_error(errno));
  const auto& dir = registry->dir_;
  // Port 0: the registry takes a free port and names it in its log, so two tests never race for one.
  std::ofstream(dir / "config.yml") << "version: 0.1\n"
                                       "storage:\n  filesystem:\n    rootdirectory: " << (dir / "data").string() << "\n"
                                       "http:\n  addr: 127.0.0.1:0\n  secret: " << random_secret() << "\n"
                                       "log:\n  level: info\n  accesslog:\n    disabled: true\n";
  // setpriv replaces itself with docker-registry, so the child's process id is the registry's own.
  // The kernel kills it when the thread that forked it ends, which covers a test program that dies
  // before the destructor can run.
  auto service = platform::spawn_child({.program = "setpriv",
                                        .args = {"--pdeathsig", "KILL", "docker-registry", "serve", (dir / "config.yml").string()},
                                        .log_to = dir / "registry.log"});
  if (!service) return fail(with_context("run docker-registry (install docker-registry)", service.error()));
  registry->service_ = std::move(*service);

  const std::string mark = "listening on 127.0.0.1:";
  auto listening = [&] {
    std::string log = read_file(dir / "registry.log");
    auto at = log.find(mark);
    if (at == std::string::npos) return false;
    int port = std::atoi(log.c_str() + at + mark.size());
    if (!connect_loopback(port)) return false;
    registry->host_ = "127.0.0.1:" + std::to_string(port);
    return true;
  };
  if (wait_until_ready(registry->service_, listening)) return registry;
  // The log goes into the message before `registry` is dropped, as its destructor deletes the
  // folder.
  return fail("docker-registry did not start: " + read_file(dir / "registry.log"));
}

// Every call names the same storage under `dir_`, so an image imported by one call is there for
// the next to push. `args` must begin with the subcommand: it follows the global options, and its
// first element names the command in the failure text.
Result<std::string> LoopbackRegistry::podman(const std::vector<std::string>& args) const {
  std::filesystem::path out = dir_ / "podman.out";
  std::error_code ec;
  // Clears the last run's output, so the text returned or reported belongs to this command alone.
  std::filesystem::remove(out, ec);
  platform::ChildSpec spec{.program = "podman",
                           .args = {"--root", (dir_ / "storage").string(), "--runroot", (dir_ / "run").string(),
                                    "--tmpdir", (dir_ / "tmp").string(), "--storage-driver", "vfs",
                                    "--events-backend", "file"},
                           .log_to = out};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto child = platform::spawn_child(spec);
  if (!child) return fail(with_context("run podman", child.error()));
  auto exit = child->wait();
  if (!exit) return fail(exit.error());
  if (!exit->success()) return fail("podman " + args.front() + " failed: " + read_file(out));
  return read_file(out);
}

// Builds a small root tree, packs it, imports it as a local image and pushes that. For name "app"
// and tag "1" the local image is localhost/pushed-app:1 and the pushed one is host()/app:1.
Status LoopbackRegistry::push_busybox(const std::string& name, const std::string& tag) {
  std::filesystem::path tree = dir_ / "tree";
  std::error_code ec;
  std::filesystem::create_directories(tree / "bin", ec);
  // Overwriting lets a second push reuse the tree left by the first.
  std::filesystem::copy_file("/bin/busybox", tree / "bin" / "busybox", std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return fail("copy /bin/busybox (install busybox-static): " + ec.message());
  // The links are relative, so they still point at busybox beside them once unpacked as a
  // container's root. On a second push they already exist, and `ec` takes that error without
  // ending the push.
  for (const char* applet : {"sh", "ls", "cat", "sleep", "echo"})
    std::filesystem::create_symlink("busybox", tree / "bin" / applet, ec);
  auto tar = platform::spawn_child({.program = "tar", .args = {"-C", tree.string(), "-cf", (dir_ / "busybox.tar").string(), "."}});
  if (!tar || !tar->wait()) return fail("tar the busybox tree");
  std::string local = "localhost/pushed-" + name + ":" + tag;
  if (auto imported = podman({"import", "--change", "CMD [\"/bin/sh\"]", (dir_ / "busybox.tar").string(), local}); !imported)
    return fail(imported.error());
  // The registry serves plain HTTP, which Podman refuses unless TLS verification is off.
  if (auto pushed = podman({"push", "--tls-verify=false", local, host_ + "/" + name + ":" + tag}); !pushed)
    return fail(pushed.error());
  return {};
}

// The reset needs the storage folders and writes its output under `dir_`, so it has to come before
// the folder is removed.
LoopbackRegistry::~LoopbackRegistry() {
  service_.kill();
  (void)podman({"system", "reset", "--force"});
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Result<std::unique_ptr<ThrottledRelay>> ThrottledRelay::start(const std::string& upstream, size_t pass_bytes) {
  std::unique_ptr<ThrottledRelay> relay(new ThrottledRelay());
  relay->upstream_port_ = std::atoi(upstream.substr(upstream.rfind(':') + 1).c_str());
  relay->pass_bytes_ = pass_bytes;
  relay->listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(relay->listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(relay->listener_.get(), 16) != 0 ||
      ::getsockname(relay->listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return fail(errno_error(errno));
  relay->host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(errno_error(errno));
  relay->wake_read_.reset(wake[0]);
  relay->wake_write_.reset(wake[1]);
  // The accepting thread adds to `threads_` under this lock, so it cannot touch the vector while
  // its own entry is still being placed.
  std::lock_guard lock(relay->mutex_);
  relay->threads_.emplace_back([raw = relay.get()] { raw->accept_loop(); });
  return relay;
}

ThrottledRelay::~ThrottledRelay() {
  (void)::write(wake_write_.get(), "x", 1);
  // The byte in the wake pipe is never read, so it stays visible to every thread's poll, also to
  // one started later. The list is swapped out under the lock and joined without it: the accepting
  // thread may need the mutex to add a connection, and joining it while holding the mutex would
  // deadlock. Once that thread is joined nothing adds to `threads_` any more.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  // A connection accepted while the first joins ran.
  for (auto& thread : threads_) thread.join();
}

void ThrottledRelay::accept_loop() {
  for (;;) {
    pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 || waits[1].revents) return;
    platform::OwnedHandle client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    std::lock_guard lock(mutex_);
    // What a plain lambda captures is const inside it, so the handle sits behind a shared pointer
    // from which it can be moved into relay().
    threads_.emplace_back([this, fd = std::make_shared<platform::OwnedHandle>(std::move(client))] { relay(std::move(*fd)); });
  }
}

// Copies bytes both ways on one thread until either side ends or the wake pipe fires. Returning
// drops both handles, which closes both connections.
void ThrottledRelay::relay(platform::OwnedHandle client) {
  platform::OwnedHandle upstream = connect_loopback(upstream_port_);
  if (!upstream) return;
  // Counts replies over the whole connection, so several small ones on a kept-alive connection use
  // up `pass_bytes_` together.
  size_t passed = 0;
  bool holding = false;
  char buffer[16 * 1024];
  for (;;) {
    // While holding, the upstream is no longer read: its reply waits in the socket.
    pollfd waits[3] = {{client.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}, {upstream.get(), short(holding ? 0 : POLLIN), 0}};
    if (::poll(waits, 3, -1) < 0 || waits[1].revents) return;
    if (waits[0].revents) {
      ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        // The client is still polled while its reply is held, which is how its hang-up is noticed.
        // A close before the hold began is not counted.
        if (holding) hung_up_ += 1;
        return;
      }
      // MSG_NOSIGNAL turns a write to a closed peer into an error here; otherwise SIGPIPE would
      // end the test program.
      if (::send(upstream.get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
    // poll reports a hang-up or error even when no events were asked for, so `holding` must be
    // checked here too.
    if (!holding && waits[2].revents) {
      // Never reads past the limit, so `passed` can meet it exactly. With 20000 bytes allowed, a
      // first full read takes 16384 and the next at most 3616.
      size_t room = std::min(sizeof buffer, pass_bytes_ - passed);
      ssize_t n = ::recv(upstream.get(), buffer, room, 0);
      if (n <= 0) return;
      if (::send(client.get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      passed += static_cast<size_t>(n);
      if (passed == pass_bytes_) {
        holding = true;
        // Nothing clears `holding`, so a connection is counted once at most.
        held_ += 1;
      }
    }
  }
}

}  // namespace pemrow::testing
