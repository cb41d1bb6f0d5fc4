// Mirrored folders through the whole chain: a private Podman engine behind the stand-in supervisor
// (sync_binds on), which mirrors each bound host folder through the sync agent into the copy the
// container binds. Each figure is printed beside its peer from the same run:
//
//   edits   a host write to a file until a watcher in the container sees it, through the mirror
//           and through a plain bind of the same folder (a second container that opts out), timed
//           on the monotonic clock the containers share with the host, so the time taken to read
//           the watchers' reports is not in the figure;
//   copy    the first copy of a generated tree into a mirrored share (the create request, which
//           waits for it), beside a create binding the same tree plainly and `rsync -a` of it.
//
//   bench_shares [EDITS [FILES]]   (1000 edits and 100000 files unless told; the work folder is
//                                   made under TMPDIR)
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrow::runtime::block_on;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "bench_shares: %s\n", text.c_str());
  std::exit(1);
}

std::int64_t now_ns() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
}

fs::path bin_dir() { return pemrow::platform::running_program_path()->parent_path(); }

// A bounded wait that ends the benchmark when it runs out: only a broken chain gets there.
template <class F>
void wait_for(F condition, const std::string& what) {
  auto give_up = Clock::now() + 600s;
  while (!condition()) {
    if (Clock::now() > give_up) die("no " + what);
    std::this_thread::sleep_for(200us);
  }
}

double seconds_of(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) die(command + " failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The lines appended to a watcher's report since the last call.
class Report {
 public:
  explicit Report(fs::path file) : file_(std::move(file)) {}
  std::vector<std::string> fresh() {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    offset_ += start;
    return lines;
  }

 private:
  fs::path file_;
  std::size_t offset_ = 0;
};

struct Stack {
  pemrow::testing::TestEnv env;
  fs::path root;
  std::unique_ptr<pemrow::testing::Engine> engine;
  pemrow::platform::ChildProcess supervisor;
  std::string docker;

  Stack() {
    root = env.dir() / "root";
    fs::create_directories(root / "logs");
    std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = true\n";
    auto started = pemrow::testing::Engine::start_on_socket(env.dir() / "engine.sock");
    if (!started) die(started.error().text);
    engine = std::move(*started);
    auto child = pemrow::platform::spawn_child(
        {.program = bin_dir() / "pemrow-supervisor",
         .args = {"--root", root.string(), "--engine", "unix://" + engine->socket().string(), "--start"},
         .log_to = root / "logs" / "host.log"});
    if (!child) die(child.error().text);
    supervisor = std::move(*child);
    docker = pemrow::pipes::pipe_path(root, pemrow::pipes::docker_pipe);
    wait_for([&] { return block_on(pemrow::pipes::send(docker, "GET", "/_ping")).has_value(); }, "engine behind the supervisor");
  }
  ~Stack() {
    (void)engine->podman({"rm", "-af"});
    ::kill(supervisor.id(), SIGTERM);
    // Only reaped: how it ended after SIGTERM says nothing about the figures.
    (void)supervisor.wait();
  }

  void create(const std::string& name, json body) {
    body["Image"] = pemrow::testing::Engine::image;
    auto created = block_on(pemrow::pipes::post_json<json>(docker, "/containers/create?name=" + name, body));
    if (!created) die("create " + name + ": " + long_text(created.error()));
  }
  void start(const std::string& name) {
    if (!block_on(pemrow::pipes::send(docker, "POST", "/containers/" + name + "/start"))) die("start " + name);
  }
};

struct Percentiles {
  double p50, p99, max;
};
Percentiles percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  return {at(0.50), at(0.99), ms.back()};
}

void edits(Stack& s, int count) {
  const fs::path folder = s.env.dir() / "edits";
  fs::create_directories(folder);
  const fs::path mirrored_out = s.env.dir() / "events-mirrored", plain_out = s.env.dir() / "events-plain";
  std::ofstream(mirrored_out).flush();
  std::ofstream(plain_out).flush();
  const std::string probe = (bin_dir() / "edit_probe").string();
  // The probe and the report are files: bound plainly, as files are never mirrored.
  auto body = [&](const fs::path& out) {
    return json{{"Cmd", {"/probe", "/app", "/events"}},
                {"HostConfig", {{"Binds", {folder.string() + ":/app", probe + ":/probe:ro", out.string() + ":/events"}}}}};
  };
  s.create("mirrored", body(mirrored_out));
  json plain = body(plain_out);
  plain["Labels"] = {{"pemrow.sync", "false"}};
  s.create("plain", plain);
  s.start("mirrored");
  s.start("plain");

  Report mirrored(mirrored_out), peer(plain_out);
  bool mirrored_ready = false, peer_ready = false;
  wait_for([&] {
    for (const auto& line : mirrored.fresh()) mirrored_ready |= line == "ready";
    for (const auto& line : peer.fresh()) peer_ready |= line == "ready";
    return mirrored_ready && peer_ready;
  }, "watchers ready");

  std::vector<double> through_mirror, through_bind;
  const int warm_up = 20;
  for (int i = 0; i < warm_up + count; ++i) {
    const std::string name = "edit-" + std::to_string(i % 10) + ".txt";
    const std::string content = std::to_string(i);
    const std::int64_t wrote = now_ns();
    int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string text = content + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("write " + name);
    ::close(fd);
    std::optional<std::int64_t> seen_mirrored, seen_plain;
    auto seen_in = [&](Report& report, std::optional<std::int64_t>& seen) {
      for (const auto& line : report.fresh()) {
        std::istringstream words(line);
        std::string n, c;
        std::int64_t at = 0;
        if (words >> n >> c >> at && n == name && c == content && !seen) seen = at;
      }
    };
    wait_for([&] {
      seen_in(mirrored, seen_mirrored);
      seen_in(peer, seen_plain);
      return seen_mirrored && seen_plain;
    }, "sight of edit " + content);
    if (*seen_mirrored < wrote || *seen_plain < wrote) die("a watcher saw an edit before it was made: no shared clock");
    if (i < warm_up) continue;
    through_mirror.push_back(static_cast<double>(*seen_mirrored - wrote) / 1e6);
    through_bind.push_back(static_cast<double>(*seen_plain - wrote) / 1e6);
  }
  auto m = percentiles(through_mirror), b = percentiles(through_bind);
  std::printf("| host edit to a watcher in the container, %d edits | p50 %.3f ms, p99 %.3f ms, max %.3f ms | "
              "plain bind of the same folder: p50 %.3f ms, p99 %.3f ms, max %.3f ms |\n",
              count, m.p50, m.p99, m.max, b.p50, b.p99, b.max);
  std::fflush(stdout);
  (void)s.engine->podman({"rm", "-f", "mirrored", "plain"});
}

void first_copy(Stack& s, int files) {
  const fs::path tree = s.env.dir() / "tree";
  seconds_of((bin_dir() / "sync-bench").string() + " generate " + tree.string() + " " + std::to_string(files) + " " +
             std::to_string(std::max(1, files / 10)) + " 1 4096 >/dev/null");
  // Every contender reads from a warm page cache.
  seconds_of("find " + tree.string() + " -printf '' ");
  const json cmd = {"sh", "-c", "true"};
  auto body = [&] { return json{{"Cmd", cmd}, {"HostConfig", {{"Binds", {tree.string() + ":/app"}}}}}; };

  json plain = body();
  plain["Labels"] = {{"pemrow.sync", "false"}};
  auto start = Clock::now();
  s.create("tree-plain", plain);
  double plain_s = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  s.create("tree-mirrored", body());  // answered once the first copy is done
  double mirror_s = std::chrono::duration<double>(Clock::now() - start).count();

  auto shares = block_on(pemrow::pipes::get_json<json>(s.docker, "/pemrow/shares"));
  if (!shares) die("shares: " + long_text(shares.error()));
  std::string id;
  std::uint64_t sent = 0;
  for (const auto& share : *shares) {
    if (share.value("Path", "") != tree.string()) continue;
    if (!share["Sync"].value("InitialDone", false)) die("the create was answered before the first copy ended");
    id = share.value("Id", "");
    sent = share["Sync"].value("Files", std::uint64_t{0});
  }
  if (id.empty()) die("the tree is not mirrored");
  const fs::path copy = s.root / "shares" / id / "copy";
  if (std::system(("diff -r " + tree.string() + " " + copy.string() + " >/dev/null").c_str()) != 0) die("the copy differs from the tree");

  const fs::path rsynced = s.env.dir() / "rsync";
  double rsync_s = seconds_of("rsync -a " + tree.string() + "/ " + rsynced.string() + "/");
  std::printf("| first copy into a mirrored share, %llu files | %.2f s (create with the bind) | "
              "create with a plain bind of the tree: %.2f s; rsync -a of the tree: %.2f s | %.2fx rsync |\n",
              static_cast<unsigned long long>(sent), mirror_s, plain_s, rsync_s, mirror_s / rsync_s);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
  Stack stack;
  std::printf("| measure | through the program | peer, same run |\n|---|---|---|\n");
  edits(stack, count);
  first_copy(stack, files);
  return 0;
}
