// Container builds on two mirrored folders at once, the host doing nothing: each unpacks a few
// thousand small files in nested folders into a temporary folder and moves it into place, runs a
// build loop that removes the previous output before moving the next one in, and prunes an output
// and renames it, all in one go as a package manager does. Once quiet, both sides of each folder
// hold exactly what the container left: no file under an old name, none brought back, and no
// conflict copy, since nothing on the host changed. Fixed seeds; a failure names its seed and
// round and shows what differs and the builder's last steps.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/shares/mirror.h"
#include "standin/shares/mirror_sides.h"
#include "standin/shares/random_run_sizes.h"
#include "tests/test_env/eventually.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

// One container's builds in one copy, with the tree they should leave beside it.
class Builder {
 public:
  Builder(fs::path copy, unsigned seed, unsigned files) : copy_(std::move(copy)), random_(seed), files_(files) {}

  const SideTree& expected() const { return expected_; }
  std::string log;

  // One build, picked at random.
  void build() {
    switch (random_() % 3) {
      case 0:
        // `mkdir -p tmp && tar -xf pkg.tar -C tmp && mv tmp out`: once `out` exists, `tmp` goes
        // into it, and once `out/tmp` holds files the move fails and `tmp` is unpacked over again.
        unpack("tmp");
        move_as_mv("tmp", "out");
        break;
      case 1:
        // A build loop: each round's output replaces the last one's, then the last is renamed.
        for (int round = 1; round <= 3; ++round) {
          std::string next = fmt::format("tmp{}", round);
          unpack(next);
          if (round > 1) remove_all(fmt::format("out{}", round - 1));
          move_as_mv(next, fmt::format("out{}", round));
        }
        remove_all("out-final");
        move_as_mv("out3", "out-final");
        break;
      case 2:
        // Prunes part of an output and renames it.
        if (!expected_.contains("out")) {
          unpack("out");
        }
        prune("out");
        remove_all("out-2");
        move_as_mv("out", "out-2");
        break;
    }
  }

 private:
  // The package's files in nested folders below `into`; a package keeps its bytes between
  // versions more often than not, as most of a reinstall is.
  void unpack(const std::string& into) {
    log += "unpack " + into + "\n";
    make_folder(into);
    unsigned version = random_() % 2;
    for (unsigned package = 0, written = 0; written < files_; ++package) {
      std::string folder = fmt::format("{}/deps/p{:03}", into, package);
      make_folder(folder + "/lib");
      write(folder + "/package.json", fmt::format("{{\"name\": \"p{:03}\", \"version\": \"1.{}\"}}", package, version));
      ++written;
      for (unsigned module = 0; module < 9 && written < files_; ++module, ++written) {
        write(fmt::format("{}/lib/m{:02}.js", folder, module), fmt::format("module.exports = {}; // v{} {}", module, version,
                                                                           std::string(random_() % 200, 'x')));
      }
    }
  }

  // Removes about a third of the files and a folder of modules.
  void prune(const std::string& folder) {
    log += "prune " + folder + "\n";
    std::vector<std::string> paths;
    for (auto it = expected_.lower_bound(folder + "/"); it != expected_.end() && it->first.starts_with(folder + "/"); ++it) {
      paths.push_back(it->first);
    }
    bool folder_gone = false;
    for (const auto& path : paths) {
      if (!expected_.contains(path)) continue;
      if (!folder_gone && path.ends_with("/lib") && random_() % 4 == 0) {
        remove_all(path);
        folder_gone = true;
      } else if (expected_.at(path) != "d" && random_() % 3 == 0) {
        std::error_code failed;
        fs::remove(copy_ / path, failed);
        if (failed) log += "rm " + path + " (" + failed.message() + ")\n";
        expected_.erase(path);
      }
    }
  }

  void make_folder(const std::string& path) {
    fs::create_directories(copy_ / path);
    for (fs::path at = path; !at.empty(); at = at.parent_path()) expected_[at.string()] = "d";
  }

  void write(const std::string& path, const std::string& bytes) {
    std::ofstream(copy_ / path, std::ios::binary | std::ios::trunc) << bytes;
    expected_[path] = "f:" + bytes;
  }

  void remove_all(const std::string& path) {
    if (!expected_.contains(path)) return;
    // Fails where something is put in the folder while it is emptied: the build meant it gone all
    // the same, and the sides must come to agree with the build.
    std::error_code failed;
    fs::remove_all(copy_ / path, failed);
    log += "rm -rf " + path + (failed ? " (" + failed.message() + ")" : "") + "\n";
    erase_below(path);
    expected_.erase(path);
  }

  // As `mv from to` does: into `to` when that is a folder, failing where a folder that holds
  // entries already stands there.
  void move_as_mv(const std::string& from, const std::string& to) {
    std::string target = to;
    if (auto at = expected_.find(to); at != expected_.end() && at->second == "d") target = to + "/" + fs::path(from).filename().string();
    std::error_code failed;
    fs::rename(copy_ / from, copy_ / target, failed);
    log += "mv " + from + " " + target + (failed ? " (" + failed.message() + ")" : "") + "\n";
    if (failed) return;
    SideTree moved;
    for (auto it = expected_.lower_bound(from + "/"); it != expected_.end() && it->first.starts_with(from + "/"); ++it) {
      moved[target + it->first.substr(from.size())] = it->second;
    }
    erase_below(target);
    erase_below(from);
    expected_.erase(from);
    expected_[target] = "d";
    expected_.merge(moved);
  }

  void erase_below(const std::string& path) {
    auto below = expected_.lower_bound(path + "/");
    auto end = below;
    while (end != expected_.end() && end->first.starts_with(path + "/")) ++end;
    expected_.erase(below, end);
  }

  fs::path copy_;
  std::mt19937 random_;
  unsigned files_;
  SideTree expected_;
};

// One mirrored folder and the builder working in its copy.
struct Share {
  fs::path host, copy;
  std::unique_ptr<Mirror> mirror;
  std::unique_ptr<Builder> builder;
};

TEST(MirrorRandom, BuildsOnTwoFoldersAtOnceEndAsTheContainersLeftThem) {
  fs::path base = fs::path(::testing::TempDir()) / ("mirror-builds-" + std::to_string(getpid()));
  unsigned files = burst_files(80);
  int builds = 0;
  std::uint64_t audit_mends = 0, audited_seeds = 0;
  for (unsigned seed : run_seeds(2)) {
    std::vector<Share> shares(2);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      Share& share = shares[i];
      fs::path dir = base / std::to_string(seed) / std::to_string(i);
      share.host = dir / "host";
      share.copy = dir / "copy";
      fs::remove_all(dir);
      fs::create_directories(share.host);
      fs::create_directories(share.copy);
      share.mirror = std::make_unique<Mirror>(MirrorOptions{share.host, share.copy, PEMROW_SYNC_BINARY, dir / "records.json", {}});
      share.builder = std::make_unique<Builder>(share.copy, seed * 31 + static_cast<unsigned>(i), files);
    }
    for (Share& share : shares) {
      ASSERT_TRUE(eventually([&] { return share.mirror->status().initial_done || share.mirror->status().state == MirrorState::failed; }));
      ASSERT_TRUE(share.mirror->status().initial_done) << share.mirror->status().error.value_or("");
    }
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(fmt::format("seed {}, round {}", seed, round));
      std::vector<std::thread> running;
      for (Share& share : shares) running.emplace_back([&share] { share.builder->build(); });
      for (auto& thread : running) thread.join();
      builds += static_cast<int>(shares.size());
      for (std::size_t i = 0; i < shares.size(); ++i) {
        Share& share = shares[i];
        const SideTree& expected = share.builder->expected();
        bool settled = eventually([&] {
          return share.mirror->status().pending == 0 && tree_of(share.host) == expected && tree_of(share.copy) == expected;
        });
        if (!settled) {
          auto status = share.mirror->status();
          FAIL() << "seed " << seed << ", round " << round << ", folder " << i << ": the sides never held what the build left ("
                 << status.state << ", pending " << status.pending << ", failed " << status.failed << ", conflicts "
                 << status.conflicts << ", " << status.writeback_error.value_or("no write-back error") << ")\nhost against the build:\n"
                 << difference(tree_of(share.host), expected, "host", "build") << "copy against the build:\n"
                 << difference(tree_of(share.copy), expected, "copy", "build") << "the builder's last steps:\n" << share.builder->log;
        }
        EXPECT_EQ(share.mirror->status().failed, 0u) << share.mirror->status().writeback_error.value_or("");
        EXPECT_EQ(share.mirror->status().conflicts, 0u);
        share.builder->log += fmt::format("-- round {} quiet\n", round);
      }
    }
    // What the mirrors had left apart, with nothing on their way, until they compared both sides.
    std::uint64_t seed_mends = 0;
    for (Share& share : shares) seed_mends += share.mirror->status().audit_mends;
    if (seed_mends > 0) {
      std::cout << "seed " << seed << ": quiet audit mends " << seed_mends << std::endl;
      audit_mends += seed_mends, audited_seeds += 1;
    }
    for (Share& share : shares) share.mirror.reset();
    fs::remove_all(base / std::to_string(seed));
  }
  std::cout << "builds of " << files << " files each: " << builds << ", quiet audit mends: " << audit_mends << " in "
            << audited_seeds << " seeds" << std::endl;
  fs::remove_all(base);
}

}  // namespace
}  // namespace pemrow::standin
