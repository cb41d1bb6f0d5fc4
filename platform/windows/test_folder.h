#pragma once
// A private temporary folder for one Windows test, and environment variables set while it
// lives (restored afterwards).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pemrow::platform::testing {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Sets (or, with none, unsets) a variable until the object is dropped.
  void set(const std::wstring& name, std::optional<std::wstring> value);

 private:
  std::filesystem::path dir_;
  std::map<std::wstring, std::optional<std::wstring>> saved_;
};

// True under wine, which does not enforce every security rule of Windows.
bool running_under_wine();

}  // namespace pemrow::platform::testing
