// An upload into a container through the stand-in's docker pipe: send_upload (the folder listed,
// the archive built in the staging folder and sent) beside `tar -c | curl -T - -X PUT` of the
// engine's archive endpoint through the same pipe, three runs each, alternating, one private
// engine. Trees: one 256 MiB file, and 20,000 small files in 100 folders, written once. Each run
// sends into an empty folder of its own, emptied again untimed afterwards.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app-windows/files/upload/container_requests.h"
#include "app-windows/files/upload_task.h"
#include "app-windows/pipes/request.h"
#include "bench/files/bench_container.h"
#include "bench/files/trees.h"
#include "core/runtime/runtime.h"
#include "platform/pipe.h"

using namespace pemrow;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Context {
  std::string pipe;
  std::string socket;
  std::string container;
  std::shared_ptr<files::Files> files;
};

bool in_container(const Context& c, const std::string& script) {
  auto code = runtime::block_on(files::run_in_container(c.pipe, c.container, {"sh", "-c", script}, "bench"));
  return code && *code && **code == 0;
}

void measure(const char* what, const Context& c, const fs::path& source) {
  for (int round = 1; round <= 3; ++round) {
    const std::string ours = "/up/ours" + std::to_string(round);
    const std::string peer = "/up/peer" + std::to_string(round);
    if (!in_container(c, "mkdir -p " + ours + " " + peer)) std::fprintf(stderr, "bench_upload: no target folders\n");
    ::sync();
    auto start = Clock::now();
    auto sent = runtime::block_on(files::send_upload(c.files, {c.pipe, c.container, ours, {source.string()}, 1},
                                                     std::make_shared<std::atomic<bool>>(false)));
    double ours_s = bench::seconds_since(start);
    if (!sent) std::fprintf(stderr, "bench_upload: %s\n", sent.error().c_str());
    const bool ours_ok = sent && *sent;
    ::sync();
    const std::string url = "http://engine/containers/" + c.container + "/archive?path=" + peer;
    start = Clock::now();
    bool peer_ok = bench::run({"bash", "-c",
                               "set -o pipefail; tar -c -C \"$1\" \"$2\" | curl -sS --fail --unix-socket \"$3\" -T - -X PUT \"$4\"",
                               "peer", source.parent_path().string(), source.filename().string(), c.socket, url});
    double peer_s = bench::seconds_since(start);
    bench::print_row(what, round, ours_s, ours_ok, peer_s, peer_ok);
    in_container(c, "rm -rf /up");
  }
}

}  // namespace

int main() {
  testing::TestEnv env;
  auto box = bench::start_bench_container(env);
  if (!box) {
    std::fprintf(stderr, "bench_upload: %s\n", long_text(box.error()).c_str());
    return 1;
  }
  Context c{.pipe = box->pipe, .socket = box->socket, .container = box->id};
  c.files = std::make_shared<files::Files>(runtime::executor(), [](const std::string&, const std::string&) {},
                                           files::ListFolder{});
  const fs::path src = env.dir() / "src";
  bench::make_big_file(src / "big.bin", 256);
  bench::make_small_files(src / "small", 100, 200);
  std::printf("| tree | send_upload | peer: tar -c \\| curl PUT archive |\n|---|---|---|\n");
  measure("one 256 MiB file", c, src / "big.bin");
  measure("20,000 small files in 100 folders", c, src / "small");
  fs::remove_all(src);
  // A container left behind would be counted against the run that follows.
  if (auto removed = runtime::block_on(pipes::send(c.pipe, "DELETE", "/containers/" + c.container + "?force=1")); !removed) {
    std::fprintf(stderr, "bench_upload: remove the container: %s\n", long_text(removed.error()).c_str());
    return 1;
  }
  return 0;
}
