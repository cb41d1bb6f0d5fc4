// A download from a container through the stand-in's docker pipe: download_item (the engine's
// archive streamed into a staging file, planned, extracted) beside `curl --unix-socket` of the same
// archive endpoint piped into `tar -x`, three runs each, alternating, one private engine. Items:
// one 1 GiB file, and 50,000 small files in 100 folders, written once and put into the container
// once. Only the transfer itself is timed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app-windows/files/sending/download.h"
#include "app-windows/pipes/request.h"
#include "bench/files/bench_container.h"
#include "bench/files/trees.h"
#include "core/runtime/runtime.h"
#include "platform/pipe.h"

using namespace pemrow;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Item {
  const char* what;
  std::string path;
  std::string name;
  bool is_folder;
};

void measure(const Item& item, const std::string& pipe, const std::string& socket, const std::string& container,
             const fs::path& work) {
  const std::string url = "http://engine/containers/" + container + "/archive?path=" + item.path;
  for (int round = 1; round <= 3; ++round) {
    fs::path ours = work / ("ours" + std::to_string(round));
    fs::path peer = work / ("peer" + std::to_string(round));
    fs::create_directories(ours);
    fs::create_directories(peer);
    ::sync();
    auto start = Clock::now();
    auto saved = runtime::block_on(files::download_item(
        {.pipe = pipe, .container = container, .path = item.path, .name = item.name, .is_folder = item.is_folder,
         .downloads = ours.string()},
        std::make_shared<std::atomic<bool>>(false), [](std::uint64_t) {}));
    double ours_s = bench::seconds_since(start);
    if (!saved) std::fprintf(stderr, "bench_download: %s\n", saved.error().c_str());
    ::sync();
    start = Clock::now();
    bool peer_ok = bench::run({"bash", "-c", "set -o pipefail; curl -sS --fail --unix-socket \"$1\" \"$2\" | tar -x -C \"$3\"",
                               "peer", socket, url, peer.string()});
    double peer_s = bench::seconds_since(start);
    bench::print_row(item.what, round, ours_s, saved.has_value(), peer_s, peer_ok);
    fs::remove_all(ours);
    fs::remove_all(peer);
  }
}

}  // namespace

int main() {
  testing::TestEnv env;
  auto box = bench::start_bench_container(env);
  if (!box) {
    std::fprintf(stderr, "bench_download: %s\n", long_text(box.error()).c_str());
    return 1;
  }
  const std::string& pipe = box->pipe;
  const std::string& container = box->id;
  // The items are written once here and put into the container's /data in one archive.
  const fs::path src = env.dir() / "src";
  bench::make_big_file(src / "data" / "big.bin", 1024);
  bench::make_small_files(src / "data" / "small", 100, 500);
  const std::string put = "http://engine/containers/" + container + "/archive?path=/";
  bool placed = bench::run({"bash", "-c", "set -o pipefail; tar -c -C \"$1\" data | curl -sS --fail --unix-socket \"$2\" -T - -X PUT \"$3\"",
                            "put", src.string(), box->socket, put});
  fs::remove_all(src);
  int status = 0;
  if (!placed) {
    std::fprintf(stderr, "bench_download: the items did not reach the container\n");
    status = 1;
  } else {
    std::printf("| item | download_item | peer: curl GET archive \\| tar -x |\n|---|---|---|\n");
    measure({"one 1 GiB file", "/data/big.bin", "big.bin", false}, pipe, box->socket, container, env.dir());
    measure({"50,000 small files in 100 folders", "/data/small", "small", true}, pipe, box->socket, container, env.dir());
  }
  // A container left behind would be counted against the run that follows.
  if (auto removed = runtime::block_on(pipes::send(pipe, "DELETE", "/containers/" + container + "?force=1")); !removed) {
    std::fprintf(stderr, "bench_download: remove the container: %s\n", long_text(removed.error()).c_str());
    status = 1;
  }
  return status;
}
