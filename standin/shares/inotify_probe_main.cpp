// Runs inside a test container: watches one folder with inotify and appends "ready", then the
// name of every file that is written, moved in or created there, to a file in a folder it makes.
// Linked statically, so it runs from the bound folder in any image.
//
//   inotify_probe DIR OUT

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void append(const char* out, const std::string& line) {
  int fd = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string out = argv[2];
  mkdir(out.substr(0, out.rfind('/')).c_str(), 0755);
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, argv[1], IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) return 1;
  append(argv[2], "ready\n");
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 1;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0) append(argv[2], std::string(event->name) + "\n");
    }
  }
}
