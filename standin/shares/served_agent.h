#pragma once
// The sync agent a mirror of the tests started, found from outside the mirror, so that a test can
// hold it at a chosen step (stopped, or at a system call) while the two sides change.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pemrow::standin {

// The child of this process that serves `copy` (`<agent> serve <copy>`), or -1.
inline pid_t agent_serving(const std::filesystem::path& copy) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(") ") + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> argv;
    for (std::string arg; std::getline(cmdline, arg, '\0');) argv.push_back(arg);
    if (argv.size() == 3 && argv[1] == "serve" && argv[2] == copy.string()) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// Bytes in the pipe of the agent's descriptor `fd` that its reader has not read yet, or -1.
inline int unread_bytes(pid_t agent, int fd_number) {
  int fd = open(("/proc/" + std::to_string(agent) + "/fd/" + std::to_string(fd_number)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int bytes = -1;
  if (ioctl(fd, FIONREAD, &bytes) != 0) bytes = -1;
  close(fd);
  return bytes;
}

// Bytes written to the agent's input that it has not read yet, or -1.
inline int unread_input(pid_t agent) { return unread_bytes(agent, 0); }
// Bytes the agent wrote that the mirror has not read yet, or -1.
inline int unread_output(pid_t agent) { return unread_bytes(agent, 1); }

}  // namespace pemrow::standin
