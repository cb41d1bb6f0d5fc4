// The log view's costs: ingest (frame reading, line assembly and the ring) of 1 M lines of 100
// bytes with some 60 KB lines, read from a file in 64 KiB reads, beside `cat` of the same file into
// /dev/null in the same run; a filter change over 200,000 lines; the memory of a full ring against
// its byte cap.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app-windows/logs/log_view.h"

namespace {

using namespace pemrow::logs;
using Clock = std::chrono::steady_clock;

std::string frame(std::uint8_t stream, std::string_view payload) {
  std::string out{static_cast<char>(stream), 0, 0, 0};
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  return out.append(payload);
}

// 1,000,000 lines of 100 bytes (stamp included), every 10,000th a line of 60 KB; one frame a line.
std::filesystem::path write_stream() {
  auto path = std::filesystem::temp_directory_path() / "pemrow-bench-logs.bin";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string stamp = "2026-01-15T09:00:00.123456789Z ";
  std::string body;
  for (int i = 0; i < 1'000'000; ++i) {
    std::string line = stamp + "GET /api/items/" + std::to_string(i) + " 200 ";
    const std::size_t size = i % 10'000 == 9'999 ? 60'000 : 99;
    line.resize(size, 'x');
    line += '\n';
    body += frame(i % 7 == 0 ? 2 : 1, line);
    if (body.size() > (1 << 20)) {
      out << body;
      body.clear();
    }
  }
  out << body;
  return path;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ingest(const std::filesystem::path& path, LogView& view, std::size_t& lines) {
  std::mutex lock;
  FrameDemux frames;
  LineAssembler assembler;
  std::vector<char> buffer(64 * 1024);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const auto start = Clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    frames.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), assembler);
    LineBatch batch = assembler.take_batch();
    lines += batch.lines.size();
    std::lock_guard guard(lock);  // one lock a read, as the stream task takes it
    view.append_batch(batch);
  }
  const double took = seconds_since(start);
  ::close(fd);
  return took;
}

double cat(const std::filesystem::path& path) {
  const std::string command = "cat '" + path.string() + "' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  return seconds_since(start);
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

}  // namespace

int main() {
  const auto path = write_stream();
  const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::printf("log ingest: %.0f MB, 1,000,000 lines (100 of them 60 KB)\n", mb);
  for (int run = 1; run <= 3; ++run) {
    cat(path);  // the file in the page cache for both
    const double peer = cat(path);
    LogView view("bench");
    std::size_t lines = 0;
    const double took = ingest(path, view, lines);
    std::printf("  run %d: ingest %.2f s = %.0f MB/s, %.2f M lines/s (%zu lines, ring %zu); peer cat %.3f s = %.0f MB/s; ratio %.2f\n",
                run, took, mb / took, static_cast<double>(lines) / took / 1e6, lines, view.lines.size(), peer, mb / peer,
                (mb / took) / (mb / peer));
  }

  // A filter change over a ring of 200,000 lines.
  const long before = rss_kib();
  LogView view("bench");
  {
    std::size_t lines = 0;
    ingest(path, view, lines);
  }
  const long after = rss_kib();
  std::size_t text_capacity = 0;
  for (const auto& block : view.blocks) text_capacity += block.capacity();
  std::printf("full ring: %zu lines in %zu blocks; text capacity %.1f MiB (cap 32 MiB); line records %.1f MiB; "
              "resident growth %.1f MiB\n",
              view.lines.size(), view.blocks.size(), text_capacity / 1048576.0,
              view.lines.size() * sizeof(LogLine) / 1048576.0, (after - before) / 1024.0);
  for (const char* needle : {"items/4242", "ERROR", "x"}) {
    for (int run = 1; run <= 3; ++run) {
      view.set_filter("", StreamFilter::all);
      const auto start = Clock::now();
      view.set_filter(needle, StreamFilter::all);
      std::printf("filter change to \"%s\" over %zu lines, run %d: %.1f ms, %zu matches\n", needle, view.lines.size(), run,
                  seconds_since(start) * 1000, view.filter.matches->size());
    }
  }
  std::filesystem::remove(path);
  return 0;
}
