#pragma once
// A private home for one test: a temporary folder holding HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME
// and XDG_DATA_HOME, set in the environment while the object lives and removed afterwards.
// LOCALAPPDATA is unset, so the default data root lies inside it too.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pemrow::testing {

class TestEnv {
 public:
  TestEnv();
  ~TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path runtime_dir() const { return dir_ / "run"; }
  // Sets (or, with none, unsets) a variable until the object is dropped.
  void set(const std::string& name, std::optional<std::string> value);

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes `text` to `path` and makes it executable (for stand-in programs written by tests).
void write_executable(const std::filesystem::path& path, const std::string& text);

}  // namespace pemrow::testing
