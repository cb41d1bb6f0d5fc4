// Both sides of a mirror creating, removing and renaming files and folders at the same few names
// within milliseconds, the host busy saving other files meanwhile. After each round, once quiet:
// both sides hold the same entries, no conflict copy repeats the file it was made for, nothing
// counts as failed, and no write is lost. A write is judged only where its fate is certain: a
// file saved on one side and then neither removed nor renamed by anyone, nor saved over by the
// other side (which may have seen it first) or again by its own (the later save is judged), must
// stand on both sides with its bytes, at its path or beside it as a conflict copy. A rename on the
// other side of a folder it was written in (under that folder's name then, which its own side may
// have renamed since) may carry it elsewhere: where that rename came before it, its bytes must
// stand on both sides somewhere, if every later change was a save under another file name. Fixed
// seeds; a failure names its seed and round and shows the sides and the round's steps.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

enum class Side { host, container };

// One change a side made, as far as it took effect.
struct Step {
  Side side;
  enum Kind { save, remove, rename } kind;
  std::string path, to, bytes;
};

bool at_or_below(const std::string& path, const std::string& folder) { return path == folder || path.starts_with(folder + "/"); }

// The names a write's path bore this round: the path, and where the writer's own earlier renames
// took it from, latest first.
std::vector<std::string> names_before(const std::vector<Step>& steps, std::size_t write) {
  std::vector<std::string> names{steps[write].path};
  for (std::size_t j = write; j-- > 0;) {
    const Step& rename = steps[j];
    if (rename.side != steps[write].side || rename.kind != Step::rename || !at_or_below(names.back(), rename.to)) continue;
    names.push_back(rename.path + names.back().substr(rename.to.size()));
  }
  return names;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A write both sides must hold with its bytes: at its path (or beside it), or anywhere where the
// other side renamed a folder it was written in under an earlier name, which may carry it along.
struct Wanted {
  std::string path, bytes;
  bool anywhere = false;
};

bool kept_by(const SideTree& side, const Wanted& write) {
  if (!write.anywhere) return holds(side, write.path, write.bytes);
  return std::any_of(side.begin(), side.end(), [&](const auto& entry) { return entry.second == "f:" + write.bytes; });
}

// The writes of a round whose fate is certain, with the bytes both sides must hold.
std::vector<Wanted> certain_writes(const std::vector<Step>& steps) {
  std::vector<Wanted> certain;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& write = steps[i];
    if (write.kind != Step::save) continue;
    auto names = names_before(steps, i);
    bool sure = true, carried = false, last_of_its_name = true;
    for (std::size_t j = 0; j < steps.size() && sure; ++j) {
      const Step& other = steps[j];
      if (j == i) continue;
      bool moves_it = other.kind != Step::save &&
                      (at_or_below(write.path, other.path) || (other.kind == Step::rename && at_or_below(write.path, other.to)));
      if (j > i) {
        // The other side still knows the folder by an earlier name: its rename there may carry the
        // write along too.
        bool renames_its_folder =
            other.side != write.side && other.kind == Step::rename &&
            std::any_of(names.begin() + 1, names.end(), [&](const std::string& name) { return at_or_below(name, other.path); });
        sure = !moves_it && !renames_its_folder && !(other.kind == Step::save && other.path == write.path);
        // A folder carried elsewhere keeps the file's name; only a later change of that name may
        // stand on it there.
        last_of_its_name = last_of_its_name && other.kind == Step::save && base_name(other.path) != base_name(write.path);
      } else if (other.side != write.side && other.kind == Step::rename) {
        // A removal the writer had not seen is beaten by the write; a rename may carry it along.
        for (const auto& name : names) {
          if (name.starts_with(other.path + "/")) carried = true;
          else if (at_or_below(name, other.path) || at_or_below(name, other.to)) sure = false;
        }
      }
    }
    if (sure && !carried) certain.push_back({write.path, write.bytes});
    else if (sure && last_of_its_name) certain.push_back({write.path, write.bytes, true});
  }
  return certain;
}

// One side's random changes among a few names, each a file at one moment and a folder at another,
// on either side.
class Changes {
 public:
  Changes(fs::path root, fs::path staging, Side side, unsigned seed)
      : root_(std::move(root)), staging_(std::move(staging)), side_(side), random_(seed) {}

  // Makes one change; returns it where it took effect.
  std::optional<Step> apply(std::string& log) {
    std::string path = pick({"", "a/", "b/", "a/c/"}) + pick({"f", "g.txt", "a", "b", "c"});
    std::string name = side_ == Side::host ? "host" : "copy";
    std::error_code failed;
    switch (random_() % 6) {
      case 0:
      case 1:
      case 2: {
        std::string bytes = fmt::format("{} {} {}", name, ++writes_, std::string(random_() % 32, 'x'));
        std::string staged = (staging_ / fmt::format("staged-{}", name)).string();
        std::ofstream(staged, std::ios::binary | std::ios::trunc) << bytes;
        fs::create_directories((root_ / path).parent_path(), failed);
        if (!failed) fs::rename(staged, root_ / path, failed);
        log += fmt::format("{}: save {} {}{}\n", name, path, bytes.substr(0, bytes.find(' ', 5)), failed ? " (failed)" : "");
        if (failed) return std::nullopt;
        return Step{side_, Step::save, path, {}, bytes};
      }
      case 3:
        fs::create_directories(root_ / path, failed);
        log += fmt::format("{}: mkdir -p {}{}\n", name, path, failed ? " (failed)" : "");
        return std::nullopt;
      case 4: {
        if (!fs::exists(fs::symlink_status(root_ / path))) return std::nullopt;
        fs::remove_all(root_ / path, failed);
        log += fmt::format("{}: rm -rf {}{}\n", name, path, failed ? " (failed)" : "");
        return Step{side_, Step::remove, path, {}, {}};
      }
      default: {
        std::string to = pick({"", "a/", "b/"}) + pick({"a", "b", "moved", "f"});
        if (!fs::exists(fs::symlink_status(root_ / path)) || fs::exists(fs::symlink_status(root_ / to)) || at_or_below(to, path)) {
          return std::nullopt;
        }
        fs::rename(root_ / path, root_ / to, failed);
        log += fmt::format("{}: mv {} {}{}\n", name, path, to, failed ? " (failed)" : "");
        if (failed) return std::nullopt;
        return Step{side_, Step::rename, path, to, {}};
      }
    }
  }

 private:
  std::string pick(std::initializer_list<const char*> names) { return names.begin()[random_() % names.size()]; }

  fs::path root_, staging_;
  Side side_;
  std::mt19937 random_;
  int writes_ = 0;
};

TEST(MirrorRandom, CrossingsAtTheSameNamesLoseNothing) {
  fs::path base = fs::path(::testing::TempDir()) / ("mirror-crossings-" + std::to_string(getpid()));
  int changes = 0;
  std::uint64_t audit_mends = 0, audited_seeds = 0;
  for (unsigned seed : run_seeds(3)) {
    fs::path dir = base / std::to_string(seed), host = dir / "host", copy = dir / "copy";
    fs::remove_all(dir);
    fs::create_directories(host);
    fs::create_directories(copy);
    auto running = std::make_unique<Mirror>(MirrorOptions{host, copy, PEMROW_SYNC_BINARY, dir / "records.json", {}});
    Mirror& mirror = *running;
    ASSERT_TRUE(eventually([&] { return mirror.status().initial_done || mirror.status().state == MirrorState::failed; }));
    ASSERT_TRUE(mirror.status().initial_done) << mirror.status().error.value_or("");
    Changes host_side(host, dir, Side::host, seed), copy_side(copy, dir, Side::container, seed * 7919);
    std::mt19937 turns(seed * 104729);
    int busy_files = 0;
    std::uint64_t failed = 0;
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(fmt::format("seed {}, round {}", seed, round));
      auto before = tree_of(host);  // settled, as the round starts
      // The host saves files of its own meanwhile, as an editor or a build on the host does.
      std::atomic<bool> crossing = true;
      std::vector<std::pair<std::string, std::string>> busy;
      std::thread saving([&] {
        for (int n = 0; crossing || n < 3; ++n) {
          std::string path = fmt::format("busy/{}", busy_files++), bytes = fmt::format("busy {}", busy_files);
          std::ofstream(dir / "staged-busy", std::ios::binary | std::ios::trunc) << bytes;
          std::error_code refused;
          fs::create_directories(host / "busy", refused);
          if (!refused) fs::rename(dir / "staged-busy", host / path, refused);
          if (!refused) busy.emplace_back(path, bytes);
        }
      });
      std::vector<Step> steps;
      std::string log;
      for (unsigned n = 6 + turns() % 10; n > 0; --n, ++changes) {
        auto step = (turns() % 2 == 0 ? host_side : copy_side).apply(log);
        if (step) steps.push_back(*step);
      }
      crossing = false;
      saving.join();
      auto wanted = certain_writes(steps);
      for (const auto& [path, bytes] : busy) wanted.push_back({path, bytes});
      auto kept = [&](const SideTree& side) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const Wanted& write) { return kept_by(side, write); });
      };
      bool settled = eventually([&] {
        if (mirror.status().pending != 0) return false;
        auto host_tree = tree_of(host), copy_tree = tree_of(copy);
        return host_tree == copy_tree && kept(host_tree);
      });
      auto host_tree = tree_of(host), copy_tree = tree_of(copy);
      if (!settled) {
        std::string lost;
        for (const auto& write : wanted) {
          if (!kept_by(host_tree, write) || !kept_by(copy_tree, write)) {
            lost += write.path + " = " + write.bytes + (write.anywhere ? " (anywhere)\n" : "\n");
          }
        }
        auto status = mirror.status();
        FAIL() << "seed " << seed << ", round " << round << " never settled (pending " << status.pending << ", failed "
               << status.failed << ", " << status.writeback_error.value_or("no write-back error") << ")\ndiffering:\n"
               << difference(host_tree, copy_tree) << "writes missing from a side:\n" << lost << "host:\n" << shown(host_tree)
               << "copy:\n" << shown(copy_tree) << "the round's changes:\n" << log;
      }
      EXPECT_EQ(needless_conflict_copies(host_tree, before), std::vector<std::string>{}) << log << shown(host_tree);
      // A change the host could not take is counted once, in the round it happened.
      EXPECT_EQ(mirror.status().failed, failed) << mirror.status().writeback_error.value_or("") << "\n" << log;
      failed = mirror.status().failed;
    }
    // What the mirror had left apart, with nothing on its way, until it compared both sides.
    if (auto mends = mirror.status().audit_mends; mends > 0) {
      std::cout << "seed " << seed << ": quiet audit mends " << mends << std::endl;
      audit_mends += mends, audited_seeds += 1;
    }
    running.reset();
    fs::remove_all(dir);
  }
  std::cout << "crossing changes: " << changes << ", quiet audit mends: " << audit_mends << " in " << audited_seeds << " seeds"
            << std::endl;
  fs::remove_all(base);
}

}  // namespace
}  // namespace pemrow::standin
