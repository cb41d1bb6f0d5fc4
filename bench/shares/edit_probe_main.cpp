// Runs inside a benchmark container: watches one folder and, for every file written or moved in
// there, appends "NAME CONTENT NS" to OUT, NS being the monotonic clock when the container learnt
// of it. Containers share the host's monotonic clock, so the host can tell how long an edit took
// to become visible without the time it takes to read this file. Linked statically, so it runs
// in any image.
//
//   edit_probe DIR OUT

#include <fcntl.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

std::int64_t now_ns() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
}

// The file's first line, as the edit wrote it.
std::string first_line(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "-";
  char buffer[64];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return text.substr(0, text.find('\n'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  int out = open(argv[2], O_WRONLY | O_APPEND | O_CLOEXEC);
  int fd = inotify_init1(IN_CLOEXEC);
  if (out < 0 || fd < 0 || inotify_add_watch(fd, argv[1], IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return 1;
  (void)!write(out, "ready\n", 6);
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 1;
    const std::int64_t seen = now_ns();
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Names starting with a dot are the writers' own temporary files.
      if (event->len == 0 || event->name[0] == '.') continue;
      std::string line = std::string(event->name) + " " + first_line(dir + "/" + event->name) + " " + std::to_string(seen) + "\n";
      (void)!write(out, line.data(), line.size());
    }
  }
}
