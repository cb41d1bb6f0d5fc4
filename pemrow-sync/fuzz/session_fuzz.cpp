// Fuzz target: a short stream of supervisor frames applied to a small tree that holds links leading
// out of it. Whatever the frames ask, nothing beside the tree may change.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pemrow-sync/linux/new_file_pool.h"
#include "pemrow-sync/linux/requests.h"
#include "pemrow-sync/linux/watches.h"
#include "pemrow-sync/main/serve_loop.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  std::string base, tree;
  std::map<std::string, std::string> snapshot;  // everything beside the tree, by path
};

std::string describe(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "gone";
  std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                     " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec);
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    text += " " + std::string(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

std::map<std::string, std::string> beside_the_tree(const Fixture& f) {
  std::map<std::string, std::string> seen;
  // The base folder itself is left out: laying the tree out anew changes its times.
  for (auto it = fs::recursive_directory_iterator(f.base); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == f.tree) {
      it.disable_recursion_pending();
      continue;
    }
    seen[it->path().string()] = describe(it->path());
  }
  return seen;
}

// The file's time is fixed, so that an input can name it in the base of a Put over it: the agent
// writes over a file only where the base names the version it agreed on.
constexpr std::int64_t FILE_TIME_S = 1'600'000'000;

void lay_out_tree(const Fixture& f) {
  fs::remove_all(f.tree);
  fs::create_directories(f.tree + "/a/b");
  std::ofstream(f.tree + "/a/file") << "content";
  timespec times[2] = {{FILE_TIME_S, 0}, {FILE_TIME_S, 0}};
  utimensat(AT_FDCWD, (f.tree + "/a/file").c_str(), times, AT_SYMLINK_NOFOLLOW);
  fs::create_directory_symlink("../outside", f.tree + "/link");
  fs::create_directory_symlink("../../outside/sub", f.tree + "/a/up");
  fs::create_directory_symlink(f.base + "/outside", f.tree + "/abs");
}

Fixture& fixture() {
  static Fixture* f = [] {
    char templ[] = "/tmp/pemrow-sync-fuzz-XXXXXX";
    auto* made = new Fixture{mkdtemp(templ), "", {}};
    made->tree = made->base + "/tree";
    fs::create_directories(made->base + "/outside/sub");
    std::ofstream(made->base + "/outside/secret") << "secret";
    std::ofstream(made->base + "/outside/sub/inner") << "inner";
    made->snapshot = beside_the_tree(*made);
    std::atexit([] { fs::remove_all(fixture().base); });
    return made;
  }();
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pemrow::sync;
  Fixture& f = fixture();
  lay_out_tree(f);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    ServeState state = make_serve_state(f.tree, inotify_init1(IN_NONBLOCK | IN_CLOEXEC), out);
    FrameReader frames = make_frame_reader();
    // Fed as the serve loop reads: the frames cut after each piece, until one ends the session.
    for (auto rest = std::span(data, size); !rest.empty();) {
      rest = rest.subspan(add_bytes(frames, rest.first(std::min(rest.size(), READ_CHUNK))));
      if (!consume_frames(state, frames)) break;
    }
    (void)answer_new_files(state, true);
    abandon_put(state);
    (void)read_inotify_events(state);
  }
  close(out);
  if (beside_the_tree(f) != f.snapshot) std::abort();
  return 0;
}
