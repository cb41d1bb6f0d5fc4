#include "app-windows/bench/bench_mark.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace pemrow::bench {
namespace {

struct Log {
  std::optional<std::string> path;
  std::mutex lock;
  std::set<std::string> written;
};

// Read once: a log that was unset at the first mark stays off for the life of the process.
Log& log() {
  static Log instance;
  static std::once_flag read;
  std::call_once(read, [] {
    if (const char* path = std::getenv("PEMROW_BENCH_LOG"); path && *path) instance.path = path;
  });
  return instance;
}

const char* name_of(Milestone milestone) {
  switch (milestone) {
    case Milestone::setup: return "setup";
    case Milestone::tray: return "tray";
    case Milestone::first_list: return "first_list";
  }
  return "";
}

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void append(const std::string& path, const std::string& line) {
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

void write_once(const std::string& name) {
  Log& l = log();
  if (!l.path) return;
  // Taken and written under the lock, so lines appear in the order the marks were taken.
  std::lock_guard guard(l.lock);
  if (!l.written.insert(name).second) return;
  append(*l.path, "{\"epoch_ms\":" + std::to_string(now_ms()) + ",\"mark\":\"" + name + "\"}\n");
}

}  // namespace

std::string bench_line(Milestone milestone, long long epoch_ms) {
  return "{\"epoch_ms\":" + std::to_string(epoch_ms) + ",\"mark\":\"" + name_of(milestone) + "\"}\n";
}

void bench_mark(Milestone milestone) { write_once(name_of(milestone)); }

void bench_paint_mark(const std::string& mark) {
  if (const char* paint = std::getenv("PEMROW_BENCH_PAINT"); paint && *paint) write_once(mark);
}

}  // namespace pemrow::bench
