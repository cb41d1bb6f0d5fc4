// Random changes on both sides of a mirror at once (the host folder and the copy the real agent
// serves), with a stop and a start in the middle and changes on both sides while stopped: after
// each round, once quiet, both sides hold the same entries and bytes, and no conflict copy holds
// the very bytes of its file. Fixed seeds; a failure names its seed and round and shows what
// differs and each side's last changes.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "standin/shares/mirror.h"
#include "standin/shares/mirror_sides.h"
#include "standin/shares/random_run_sizes.h"
#include "tests/test_env/eventually.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

// The last `lines` lines of a side's log.
std::string last_lines(const std::string& log, int lines) {
  std::size_t at = log.size();
  for (int n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = log.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? log : log.substr(at + 1);
}

// One side's random change, among a few names so that both sides meet on the same paths.
class Changes {
 public:
  // The host renames; the container removes whole folders. Each side writes files of its own
  // names into folders both share: the agent's handling of a container's write that meets a
  // host's change of the same file, or its folder renamed or removed, is another piece of work,
  // and this run is about the supervisor's side.
  enum class Side { host, container };
  Changes(unsigned seed, Side side) : random_(seed), side_(side) {}

  // What was done, for a failure's message.
  std::string log;

  void apply(const fs::path& side, const fs::path& staging) {
    std::error_code ec;
    std::size_t logged = log.size();
    std::string folder = pick({"", "a", "a.d", "a/b"});
    fs::path dir = side / folder;
    if (!fs::is_directory(dir)) {
      fs::create_directories(dir, ec);
      log += "mkdir -p " + folder + "\n";
      return;
    }
    fs::path file = dir / (side_ == Side::host ? pick({"f", "f.txt", "a"}) : pick({"g", "g.txt", "a.c"}));
    std::string bytes = "v" + std::to_string(++writes_) + std::string(random_() % 64, 'x');
    switch (random_() % 7) {
      case 0:
      case 1: {
        // Written whole beside the tree and moved in, as an editor saves.
        fs::path staged = staging / "staged";
        std::ofstream(staged, std::ios::binary) << bytes;
        fs::rename(staged, file, ec);
        log += "save " + file.lexically_relative(side).string() + " " + bytes.substr(0, 4) + "\n";
        break;
      }
      case 2:
        if (fs::is_regular_file(file)) {
          std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
          log += "append " + file.lexically_relative(side).string() + " " + bytes.substr(0, 4) + "\n";
        }
        break;
      case 3:
        if (!fs::is_directory(file)) fs::remove(file, ec);
        log += "rm " + file.lexically_relative(side).string() + "\n";
        break;
      case 4:
        fs::create_directories(file, ec);
        log += "mkdir " + file.lexically_relative(side).string() + "\n";
        break;
      case 5: {
        fs::path to = side / pick({"", "a", "a.d"}) / pick({"a", "a.d", "moved", "f"});
        if (side_ == Side::host && fs::exists(file) && !fs::exists(to) && !to.string().starts_with(file.string() + "/")) {
          fs::rename(file, to, ec);
          log += "mv " + file.lexically_relative(side).string() + " " + to.lexically_relative(side).string() + "\n";
        }
        break;
      }
      case 6:
        if (side_ == Side::container && random_() % 3 == 0 && fs::exists(dir / "a")) {
          fs::remove_all(dir / "a", ec);
          log += "rm -rf " + (dir / "a").lexically_relative(side).string() + "\n";
        }
        break;
    }
    if (log.size() == logged) log += "-\n";
  }

  unsigned rounds_left() { return random_() % 6 + 1; }

 private:
  std::string pick(std::initializer_list<const char*> names) { return names.begin()[random_() % names.size()]; }
  std::mt19937 random_;
  Side side_;
  int writes_ = 0;
};

TEST(MirrorRandom, BothSidesConvergeAcrossAStopAndAStart) {
  fs::path base = fs::path(::testing::TempDir()) / ("mirror-random-" + std::to_string(getpid()));
  int operations = 0;
  std::uint64_t audit_mends = 0, audited_seeds = 0;
  for (unsigned seed : run_seeds(5)) {
    fs::path dir = base / std::to_string(seed), host = dir / "host", copy = dir / "copy";
    fs::remove_all(dir);
    fs::create_directories(host);
    fs::create_directories(copy);
    MirrorOptions options{host, copy, PEMROW_SYNC_BINARY, dir / "records.json", {}};
    auto mirror = std::make_unique<Mirror>(options);
    ASSERT_TRUE(eventually([&] { return mirror->status().initial_done || mirror->status().state == MirrorState::failed; }))
        << "seed " << seed << ": the first copy never ended";
    ASSERT_TRUE(mirror->status().initial_done) << "seed " << seed << ": " << mirror->status().error.value_or("");
    Changes host_side(seed, Changes::Side::host), copy_side(seed * 7919, Changes::Side::container);
    std::uint64_t failed = 0, seed_mends = 0;
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
      auto before = tree_of(host);  // settled, as the round starts
      if (round == 6) {
        // Stopped once quiet, and changed on both sides while stopped.
        seed_mends += mirror->status().audit_mends;
        mirror.reset();
        for (int step = 0; step < 4; ++step) {
          host_side.apply(host, dir);
          copy_side.apply(copy, dir);
          operations += 2;
        }
        mirror = std::make_unique<Mirror>(options);
        failed = 0;
      }
      for (unsigned step = host_side.rounds_left(); step > 0; --step, ++operations) host_side.apply(host, dir);
      for (unsigned step = copy_side.rounds_left(); step > 0; --step, ++operations) copy_side.apply(copy, dir);
      bool same = eventually([&] {
        auto status = mirror->status();
        return status.initial_done && status.pending == 0 && tree_of(host) == tree_of(copy);
      });
      if (!same) {
        auto status = mirror->status();
        auto host_tree = tree_of(host), copy_tree = tree_of(copy);
        FAIL() << "seed " << seed << ", round " << round << " never came out alike (" << state_name(status.state)
               << (status.error ? " (" + *status.error + ")" : "") << ", pending " << status.pending << ", failed " << status.failed
               << ", relay error: " << status.relay_error.value_or("none") << ")\ndiffering:\n"
               << difference(host_tree, copy_tree) << "host:\n" << shown(host_tree) << "copy:\n" << shown(copy_tree)
               << "last host changes:\n" << last_lines(host_side.log, 30) << "last copy changes:\n"
               << last_lines(copy_side.log, 30);
      }
      EXPECT_EQ(needless_conflict_copies(tree_of(host), before), std::vector<std::string>{}) << last_lines(copy_side.log, 30);
      host_side.log += "-- round " + std::to_string(round) + " quiet\n";
      copy_side.log += "-- round " + std::to_string(round) + " quiet\n";
      // A container's change the host could not take is counted once, in the round it happened.
      EXPECT_EQ(mirror->status().failed, failed) << mirror->status().writeback_error.value_or("");
      failed = mirror->status().failed;
    }
    // What the mirror had left apart, with nothing on its way, until it compared both sides.
    if (seed_mends += mirror->status().audit_mends; seed_mends > 0) {
      std::cout << "seed " << seed << ": quiet audit mends " << seed_mends << std::endl;
      audit_mends += seed_mends, audited_seeds += 1;
    }
    mirror.reset();
    fs::remove_all(dir);
  }
  std::cout << "random changes applied: " << operations << ", quiet audit mends: " << audit_mends << " in " << audited_seeds
            << " seeds" << std::endl;
  fs::remove_all(base);
}

}  // namespace
}  // namespace pemrow::standin
