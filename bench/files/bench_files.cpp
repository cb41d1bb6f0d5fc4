// Extraction of a download's archive (one 1 GiB file; 50,000 small files in nested folders) beside
// `tar -x` of the very same archive into an empty folder, three runs each, in the same process.
// The archives are made once by `tar -c` from generated files.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app-windows/files/extract/extract.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// `args` must not be empty, as its first element is the program. A failed spawn, a failed wait and
// an unsuccessful exit all give false.
bool run(const std::vector<std::string>& args) {
  auto child = pemrow::platform::spawn_child({.program = args[0], .args = {args.begin() + 1, args.end()}});
  if (!child) return false;
  auto exit = child->wait();
  return exit && exit->success();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes a 1 MiB block 1024 times, 1 GiB in all. The fixed seed gives the same bytes on each run.
void make_big(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<char> block(1 << 20);
  std::mt19937_64 random(7);
  for (auto& byte : block) byte = static_cast<char>(random());
  std::ofstream out(folder / "big.bin", std::ios::binary);
  for (int i = 0; i < 1024; ++i) {
    // Pass i flips the lowest bit of byte i and the flip stays, so each block differs from the one
    // before it in a single byte.
    block[i] ^= 1;  // every MiB differs a little
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// 100 folders of 500 files make the 50,000. Each stream is a temporary that closes at the end of
// its statement, so one file is open at a time.
void make_small(const fs::path& folder) {
  for (int d = 0; d < 100; ++d) {
    fs::path sub = folder / ("dir" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < 500; ++f) std::ofstream(sub / ("file" + std::to_string(f) + ".txt")) << "line " << d << ' ' << f << '\n';
  }
}

// Both sides start each round with new folders, made before the clock starts. The sync before each
// timing writes out pending data, so that earlier writes are not charged to the side being timed.
void measure(const char* what, const fs::path& work, const fs::path& archive, bool is_folder) {
  for (int round = 1; round <= 3; ++round) {
    fs::path ours = work / ("ours" + std::to_string(round));
    fs::path peer = work / ("peer" + std::to_string(round));
    fs::create_directories(ours);
    fs::create_directories(peer);
    ::sync();
    std::atomic<bool> cancel{false};
    auto start = Clock::now();
    // Only the parent of "item" exists at this point; the target itself is not created here.
    auto result = pemrow::files::extract_tar_archive(archive, is_folder, ours / "item", cancel);
    double ours_s = seconds_since(start);
    ::sync();
    start = Clock::now();
    // The peer's time includes starting the tar process, while the extraction above runs inside
    // this one.
    bool peer_ok = run({"tar", "-x", "-f", archive.string(), "-C", peer.string()});
    double peer_s = seconds_since(start);
    std::printf("| %s, run %d | %.2f s%s | %.2f s%s |\n", what, round, ours_s, result ? "" : " (failed)", peer_s,
                peer_ok ? "" : " (failed)");
    std::fflush(stdout);
    fs::remove_all(ours);
    fs::remove_all(peer);
  }
}

}  // namespace

int main() {
  fs::path work = fs::temp_directory_path() / ("pemrow-bench-files-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("| archive | extract_tar_archive | peer: tar -x |\n|---|---|---|\n");
  make_big(work / "src-big");
  if (!run({"tar", "-c", "-f", (work / "big.tar").string(), "-C", (work / "src-big").string(), "big.bin"})) return 1;
  // A round holds the archive and two extracted copies, about 3 GiB; keeping the source as well
  // would make it 4.
  fs::remove_all(work / "src-big");
  measure("one 1 GiB file", work, work / "big.tar", false);
  fs::remove(work / "big.tar");
  // The extra "data" level gives the archive a single top folder, matching the is_folder flag
  // passed below.
  make_small(work / "src-small" / "data");
  if (!run({"tar", "-c", "-f", (work / "small.tar").string(), "-C", (work / "src-small").string(), "data"})) return 1;
  fs::remove_all(work / "src-small");
  measure("50,000 small files in 100 folders", work, work / "small.tar", true);
  fs::remove_all(work);
  return 0;
}
