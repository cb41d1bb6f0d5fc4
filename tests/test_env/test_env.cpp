/*
 * Gives a test its own folder and points the home and XDG variables into it, remembering each
 * variable's earlier value so the destructor can put it back. The environment belongs to the whole
 * process, so two such objects alive at once must end in reverse order.
 */
#include "tests/test_env/test_env.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrow::testing {

TestEnv::TestEnv() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pemrow-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  for (const char* sub : {"home", "run", "config", "data"}) {
    std::filesystem::create_directories(dir_ / sub);
    // Owner-only access, as programs may refuse an XDG_RUNTIME_DIR that others can enter.
    std::filesystem::permissions(dir_ / sub, std::filesystem::perms::owner_all);
  }
  set("HOME", (dir_ / "home").string());
  set("XDG_RUNTIME_DIR", runtime_dir().string());
  set("XDG_CONFIG_HOME", (dir_ / "config").string());
  set("XDG_DATA_HOME", (dir_ / "data").string());
  set("LOCALAPPDATA", std::nullopt);
}

TestEnv::~TestEnv() {
  for (auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void TestEnv::set(const std::string& name, std::optional<std::string> value) {
  // Only the first change saves the old value. Setting PATH twice still restores what it was
  // before the test.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

void write_executable(const std::filesystem::path& path, const std::string& text) {
  // Close-on-exec, so a child started meanwhile by another thread cannot hold the file open for
  // writing (which would make running it fail as busy).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  // write() may take only part of the text, so the rest is sent from `done` on.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace pemrow::testing
