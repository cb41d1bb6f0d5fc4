/*
 * Walks /proc and prints memory lines of the processes that have an argument "serve" and run the
 * same executable file as this one. A process whose files cannot be read, for instance because it
 * has ended meanwhile, is passed over.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pemrow-sync/main/agent_main.h"

namespace pemrow::sync {
namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  out = text.str();
  return true;
}

// NUL bytes separate the arguments, and only a whole one counts: in "pemrow-sync\0serve\0/w\0" the
// second starts at 12 and matches, while "/serve" would not.
bool has_serve_argument(const std::string& cmdline) {
  std::size_t start = 0;
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    if (cmdline.compare(start, end - start, "serve") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Only this program's own processes: another program with an argument "serve" is not an agent.
bool same_program(const std::string& pid_dir, const struct stat& self) {
  struct stat exe;
  // stat follows the exe link, so device and inode identify the running file whatever path started
  // it.
  return stat((pid_dir + "/exe").c_str(), &exe) == 0 && exe.st_dev == self.st_dev && exe.st_ino == self.st_ino;
}

}  // namespace

void report_rss() {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  struct stat self;
  bool know_self = stat("/proc/self/exe", &self) == 0;
  while (dirent* entry = readdir(proc)) {
    std::string dir = std::string("/proc/") + entry->d_name;
    std::string cmdline, status;
    if (!read_file(dir + "/cmdline", cmdline) || !has_serve_argument(cmdline)) continue;
    if (!know_self || !same_program(dir, self)) continue;
    if (!read_file(dir + "/status", status)) continue;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("VmRSS") || line.starts_with("VmHWM")) std::printf("%s\n", line.c_str());
  }
  closedir(proc);
}

}  // namespace pemrow::sync
