// Fuzz target: any archive, extracted as a folder and as a single item, either fails with a text or
// succeeds, and in both cases writes nothing but the destination into the Downloads folder and
// nothing at all outside it.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app-windows/files/extract/extract.h"

namespace fs = std::filesystem;

namespace {

// Owns a temporary folder with the layout the checks rely on: Downloads to extract into, and an
// outside folder with one known file.
struct Sandbox {
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "pemrow-extract-fuzz-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so root is taken from pattern
    // only afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / "Downloads");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "victim") << "keep";
  }
  ~Sandbox() {
    // The error code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

// Hidden names are listed too, so a leftover partial output aborts the run. An empty folder
// passes.
void check_only(const fs::path& folder, const std::string& allowed) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != allowed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused by later ones, so each pass must leave it as it found it.
  static Sandbox box;
  const fs::path archive = box.root / "archive.tar";
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  std::atomic<bool> cancel{false};
  for (bool is_folder : {true, false}) {
    auto destination = box.root / "Downloads" / "item";
    auto result = pemrow::files::extract_tar_archive(archive, is_folder, destination, cancel);
    if (!result && result.error().text.empty() && result.error().kind != pemrow::files::ExtractError::Kind::cancelled)
      std::abort();
    check_only(box.root / "Downloads", "item");
    // symlink_status does not follow links, so even a dangling link left after a failure is
    // noticed.
    if (!result && fs::exists(fs::symlink_status(destination))) std::abort();
    for (const auto& entry : fs::directory_iterator(box.root)) {
      auto name = entry.path().filename();
      if (name != "Downloads" && name != "outside" && name != "archive.tar") std::abort();
    }
    check_only(box.root / "outside", "victim");
    std::ifstream victim(box.root / "outside" / "victim");
    std::string text;
    victim >> text;
    // A missing victim leaves text empty and aborts as well.
    if (text != "keep") std::abort();
    std::error_code ignored;
    // Frees the destination for the next pass; otherwise extraction would refuse it as already
    // existing.
    fs::remove_all(destination, ignored);
  }
  return 0;
}
