// The quiet audit on a large mirrored tree: once the mirror has been quiet after changes, it walks
// the host, lists the copy through the agent and compares both with the records they agreed on.
// Timed by the mirror itself (the walk, the listing and the compare, which is what each quiet costs
// when nothing is apart), beside `rsync -an` of the same two trees in the same run, which walks both
// and compares them by size and time without sending anything. Each round edits one host file as
// soon as the last compare ended: the next comes once the mirror has been quiet long enough and no
// sooner than twenty times the last compare's time after it, which the spacing shows.
//
//   bench_audit [FILES]   (100000 unless told; the work folder is made under TMPDIR)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_path.h"
#include "standin/shares/mirror.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pemrow::standin::Mirror;
using pemrow::standin::MirrorOptions;
using pemrow::standin::MirrorState;
using pemrow::standin::MirrorStatus;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "bench_audit: %s\n", text.c_str());
  std::exit(1);
}

fs::path bin_dir() { return pemrow::platform::running_program_path()->parent_path(); }

double seconds_of(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) die(command + " failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A bounded wait that ends the benchmark when it runs out: only a broken mirror gets there.
template <class F>
MirrorStatus wait_for(const Mirror& mirror, F condition, const std::string& what) {
  auto give_up = Clock::now() + 600s;
  for (;;) {
    auto status = mirror.status();
    if (condition(status)) return status;
    if (status.state == MirrorState::failed) die("the mirror failed: " + status.error.value_or(""));
    if (Clock::now() > give_up) die("no " + what);
    std::this_thread::sleep_for(1ms);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-audit-XXXXXX";
  if (!mkdtemp(pattern.data())) die("no work folder under " + pattern);
  const fs::path dir = pattern, host = dir / "host", copy = dir / "copy";
  seconds_of((bin_dir() / "sync-bench").string() + " generate " + host.string() + " " + std::to_string(files) + " " +
             std::to_string(std::max(1, files / 10)) + " 1 4096 >/dev/null");
  fs::create_directories(copy);

  std::vector<double> audits_ms, rsync_ms, apart_s;
  std::uint64_t entries = 0;
  {
    Mirror mirror(MirrorOptions{host, copy, (bin_dir() / "pemrow-sync").string(), dir / "records.json", {}});
    wait_for(mirror, [](const MirrorStatus& s) { return s.initial_done; }, "end of the first copy");
    std::optional<Clock::time_point> last;
    for (int round = 0; round < 4; ++round) {
      std::uint64_t before = mirror.status().audits;
      std::ofstream(host / "edited.txt", std::ios::trunc) << "edit " << round;
      auto status = wait_for(mirror, [&](const MirrorStatus& s) { return s.audits > before; }, "audit after an edit");
      auto now = Clock::now();
      if (status.audit_mends != 0) die("the audit found the sides apart on a tree nothing else changed");
      audits_ms.push_back(std::chrono::duration<double, std::milli>(status.audit_took).count());
      if (last) apart_s.push_back(std::chrono::duration<double>(now - *last).count());
      last = now;
    }
    mirror.stop();
  }
  for (auto it = fs::recursive_directory_iterator(host); it != fs::recursive_directory_iterator(); ++it) ++entries;
  for (int round = 0; round < 5; ++round) {
    rsync_ms.push_back(1000 * seconds_of("rsync -an --delete " + host.string() + "/ " + copy.string() + "/"));
  }
  std::printf("| measure | through the program | peer, same run |\n|---|---|---|\n");
  std::printf("| one quiet audit, %llu entries (host walk, copy listing, compare), median of %zu | %.1f ms (min %.1f, max %.1f) | "
              "rsync -an --delete of the same two trees: %.1f ms (min %.1f, max %.1f) |\n",
              static_cast<unsigned long long>(entries), audits_ms.size(), median(audits_ms),
              *std::min_element(audits_ms.begin(), audits_ms.end()), *std::max_element(audits_ms.begin(), audits_ms.end()),
              median(rsync_ms), *std::min_element(rsync_ms.begin(), rsync_ms.end()),
              *std::max_element(rsync_ms.begin(), rsync_ms.end()));
  std::printf("| compares of a tree edited at once after each, apart by (median of %zu) | %.1f s | a quiet of 2 s |\n", apart_s.size(),
              median(apart_s));
  std::fflush(stdout);
  fs::remove_all(dir);
  return 0;
}
