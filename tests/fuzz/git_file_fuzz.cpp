// Fuzz target: arbitrary bytes as the ".git" file of a folder (first byte even) or as the HEAD of a
// ".git" folder (first byte odd), written to a scratch folder and read through the real files. The
// look-up must never crash, hang or leak, and must agree with the text readers: a file larger than
// the limit is not read, a ".git" file names its checkout exactly when its text names a git folder,
// and HEAD gives the branch its text names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/git/git_repo.h"

namespace {

namespace fs = std::filesystem;
using namespace pemrow;

struct Scratch {
  fs::path dir;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/git-file-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    fs::create_directories(dir / "checkout");
    fs::create_directories(dir / "repository/.git");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool fits = text.size() <= max_git_file_size;
  if (data[0] % 2 == 0) {
    const fs::path checkout = scratch.dir / "checkout";
    write(checkout / ".git", text);
    auto repo = find_git_repo(checkout / "below");
    bool names_folder = fits && git_file_folder(text).has_value();
    if (repo.has_value() != names_folder) std::abort();
    if (repo && repo->worktree_path != checkout.string()) std::abort();
  } else {
    const fs::path git_folder = scratch.dir / "repository/.git";
    write(git_folder / "HEAD", text);
    auto branch = head_branch(git_folder);
    if (branch != (fits ? head_text_branch(text) : std::nullopt)) std::abort();
  }
  return 0;
}
