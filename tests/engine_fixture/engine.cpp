#include "tests/engine_fixture/engine.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/pipe.h"
#include "tests/child_wait/child_wait.h"

namespace pemrow::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Monitors of exec sessions outlive their removed container, and clean-up commands can hang: each
// names the engine's folder in its arguments and is ended with the engine, so no test leaves one.
void end_processes_under(const std::filesystem::path& dir) {
  std::string prefix = dir.string() + "/";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    int pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (arg.starts_with(prefix)) {
        ::kill(pid, SIGKILL);
        break;
      }
    }
  }
}

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pemrow-engine-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// A root file system of busybox alone: the static binary and a link per applet.
Status make_busybox_tar(const std::filesystem::path& dir, const std::filesystem::path& tar) {
  std::filesystem::path tree = dir / "busybox-tree";
  std::error_code ec;
  std::filesystem::create_directories(tree / "bin", ec);
  for (const char* sub : {"tmp", "etc", "root", "proc", "sys", "dev"}) std::filesystem::create_directories(tree / sub, ec);
  std::filesystem::copy_file("/bin/busybox", tree / "bin" / "busybox", ec);
  if (ec) return fail(with_context("copy /bin/busybox (install busybox-static)", errno_error(ec.value())));
  for (const char* applet : {"sh", "ls", "cat", "sleep", "echo", "true", "false", "env", "mkdir", "rm", "cp",
                             "mv", "touch", "tar", "head", "tail", "wc", "grep", "sed", "ps", "kill", "id",
                             "hostname", "date", "yes", "printf", "seq", "du", "stat", "chmod", "ln", "find"})
    std::filesystem::create_symlink("busybox", tree / "bin" / applet, ec);
  std::ofstream(tree / "etc" / "passwd") << "root:x:0:0:root:/root:/bin/sh\n";
  std::ofstream(tree / "etc" / "group") << "root:x:0:\n";
  platform::ChildSpec spec{.program = "tar", .args = {"-C", tree.string(), "-cf", tar.string(), "."},
                           .log_to = dir / "tar.log"};
  auto child = platform::spawn_child(spec);
  if (!child) return fail(with_context("run tar", child.error()));
  auto exit = child->wait();
  if (!exit || !exit->success()) return fail("tar the busybox tree: " + read_file(dir / "tar.log"));
  std::filesystem::remove_all(tree, ec);
  return {};
}

}  // namespace

Result<std::unique_ptr<Engine>> Engine::start_on_pipe(const std::string& pipe_path) {
  auto socket = platform::pipe_socket_path(pipe_path, true);
  if (!socket) return fail(with_context("the socket of " + pipe_path, socket.error()));
  return start_on_socket(*socket);
}

Result<std::unique_ptr<Engine>> Engine::start_on_socket(const std::filesystem::path& socket, EngineStart start) {
  std::unique_ptr<Engine> engine(new Engine());
  engine->dir_ = make_temp_dir();
  if (engine->dir_.empty()) return fail(errno_error(errno));
  engine->socket_ = socket;
  if (auto booted = engine->boot(start); !booted) return fail(booted.error());
  return engine;
}

std::vector<std::string> Engine::global_args() const {
  return {"--root", (dir_ / "storage").string(), "--runroot", (dir_ / "run").string(),
          "--tmpdir", (dir_ / "tmp").string(), "--storage-driver", "vfs",
          // Networks too stay with this engine: the machine's own list is neither read nor left
          // with networks a test made.
          "--network-config-dir", (dir_ / "networks").string(),
          "--cgroup-manager", "cgroupfs", "--events-backend", "file"};
}

Status Engine::boot(const EngineStart& start) {
  std::ofstream(dir_ / "containers.conf")
      << "[containers]\n"
         "default_ulimits = [\"nofile=1024:1024\", \"nproc=1024:1024\"]\n"
         "[engine]\n"
         "runtime = \"runc\"\n"
         "cgroup_manager = \"cgroupfs\"\n"
         "events_logger = \"file\"\n"
         "events_logfile_path = \"" << (dir_ / "events.log").string() << "\"\n"
      << (start.private_locks ? "lock_type = \"file\"\n" : "");
  if (auto made = make_busybox_tar(dir_, dir_ / "busybox.tar"); !made) return made;
  if (auto imported = podman({"import", "--change", "CMD [\"/bin/sh\"]", (dir_ / "busybox.tar").string(), image});
      !imported)
    return fail(imported.error());
  if (start.before_service) {
    if (auto prepared = start.before_service(*this); !prepared) return prepared;
  }

  std::error_code ec;
  std::filesystem::remove(socket_, ec);
  // The service dies with the test program even when that is killed outright (a timeout, a
  // crash), so no engine outlives its test.
  platform::ChildSpec spec{.program = "setpriv", .args = {"--pdeathsig", "KILL", "podman"},
                           .env = {{"CONTAINERS_CONF", (dir_ / "containers.conf").string()}},
                           .log_to = dir_ / "service.log"};
  for (const auto& arg : global_args()) spec.args.push_back(arg);
  for (const char* arg : {"system", "service", "--time=0"}) spec.args.push_back(arg);
  spec.args.push_back("unix://" + socket_.string());
  auto service = platform::spawn_child(spec);
  if (!service) return fail(with_context("run podman", service.error()));
  service_ = std::move(*service);

  // Ready once the socket accepts a connection.
  auto accepting = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
  };
  if (wait_until_ready(service_, accepting)) return {};
  return fail("podman system service did not start: " + service_log());
}

Result<std::string> Engine::podman(const std::vector<std::string>& args) const {
  // Choosing a network's subnet reads the host's interfaces, and fails when one vanishes meanwhile
  // (another engine's container going away): that answer is worth another try.
  for (int attempt = 1;; ++attempt) {
    auto done = podman_once(args);
    if (done || attempt == 5 || done.error().text.find("no such network interface") == std::string::npos) return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<std::string> Engine::podman_once(const std::vector<std::string>& args) const {
  std::filesystem::path out = dir_ / "cli.out";
  std::error_code ec;
  std::filesystem::remove(out, ec);
  platform::ChildSpec spec{.program = "podman", .args = global_args(),
                           .env = {{"CONTAINERS_CONF", (dir_ / "containers.conf").string()}}, .log_to = out};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto child = platform::spawn_child(spec);
  if (!child) return fail(with_context("run podman", child.error()));
  auto exit = child->wait();
  std::string text = read_file(out);
  if (!exit) return fail(exit.error());
  if (!exit->success()) return fail("podman " + args.front() + " failed: " + text);
  return text;
}

std::string Engine::service_log() const { return read_file(dir_ / "service.log"); }

Engine::~Engine() {
  if (service_.id() > 0) {
    // Containers first, while the service still owns their state; then the service itself.
    // A network's bridge lives in the host's kernel, not in the engine's folder, and removing the
    // network leaves it there: left behind, it keeps its subnet taken for every later engine. The
    // default network's bridge is the machine's own and stays.
    auto networks = podman({"network", "ls", "--format", "{{.Name}} {{.NetworkInterface}}"});
    (void)podman({"rm", "--all", "--force", "--time", "0"});
    (void)podman({"network", "prune", "--force"});
    std::istringstream lines(networks ? *networks : "");
    for (std::string name, bridge; lines >> name >> bridge;) {
      if (name == "podman") continue;
      if (auto ip = platform::spawn_child({.program = "ip", .args = {"link", "delete", bridge}})) (void)ip->wait();
    }
    service_.kill();
  }
  if (!dir_.empty()) end_processes_under(dir_);
  std::error_code ec;
  std::filesystem::remove(socket_, ec);
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace pemrow::testing
