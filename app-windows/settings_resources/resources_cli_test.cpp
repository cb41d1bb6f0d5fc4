// The resources pane over the stand-in's real `pemrow config` (load, edit, apply, a conflict
// twice, busy asked again), and over a scripted program for the replies the real one gives only
// for values the pane never sends (a refusal under a slider) and for busy followed by success.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/settings_resources/resources_pane.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "link/child_run/child_run.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::settings_resources {
namespace {

// A pane whose emitted models the test reads, waiting on a condition under the shared limit, which
// only ends a hung run.
class PaneUnderTest {
 public:
  PaneUnderTest(std::filesystem::path root, std::filesystem::path program)
      : pane_(std::make_shared<Resources>(
            PaneHost{.vm_state = [] { return VmState{.state = Phase::running}; },
                     .data_root = [root] { return root; },
                     .emit =
                         [this](const std::string& text) {
                           std::lock_guard lock(mutex_);
                           models_.push_back(*json::parse(text));
                         },
                     .program = std::move(program)},
            runtime::executor())) {}

  Resources& operator*() { return *pane_; }
  Resources* operator->() { return pane_.get(); }

  // The first model emitted from now on (counting from `since`) that satisfies `pred`.
  template <class Pred>
  nlohmann::json wait_for(std::size_t since, Pred pred, const char* what) {
    nlohmann::json found;
    bool ok = testing::eventually([&] {
      std::lock_guard lock(mutex_);
      for (std::size_t i = since; i < models_.size(); ++i) {
        if (pred(models_[i])) {
          found = models_[i];
          return true;
        }
      }
      return false;
    });
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(ok) << "timed out waiting for " << what << "; last model: " << (models_.empty() ? "" : models_.back().dump());
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return models_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> models_;
  std::shared_ptr<Resources> pane_;
};

const std::filesystem::path cli = PEMROW_CLI_PATH;

std::string run_cli(const std::filesystem::path& root, std::vector<std::string> args) {
  platform::ChildSpec spec{.program = cli, .args = {"--root", root.string()}};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto ran = runtime::block_on(runtime::run_child(std::move(spec)));
  EXPECT_TRUE(ran && ran->exit.success()) << (ran ? ran->out : long_text(ran.error()));
  return ran ? ran->out : std::string();
}

std::int64_t file_value(const std::filesystem::path& root, const char* key) {
  return (*json::parse(run_cli(root, {"config", "get", "--json"})))["values"][key].get<std::int64_t>();
}

bool settled(const nlohmann::json& m) { return !m["card"].is_null() && !m["saving"].get<bool>(); }

TEST(ResourcesPane, LoadEditApplyAndConflictTwiceOverTheStandIn) {
  testing::TestEnv env;
  i18n::resolve_locale("en-US");
  const auto root = env.dir() / "root";
  std::filesystem::create_directories(root);
  run_cli(root, {"init"});
  PaneUnderTest pane(root, cli);

  SettingsResourcesVM first = pane->open();
  nlohmann::json vm = pane.wait_for(0, settled, "the first read");
  const nlohmann::json memory = vm["card"]["memory"];
  ASSERT_FALSE(memory["max"].is_null()) << "this machine's memory limits are unknown";
  const std::int64_t min = memory["min"], max = memory["max"], saved = memory["value"];
  const std::int64_t wanted = saved == min ? min + 1 : min;

  std::size_t mark = pane.count();
  pane->set("memory_gib", wanted);
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return m["dirty"].get<bool>(); }, "the edit");
  EXPECT_EQ(vm["card"]["memory"]["value"], wanted);

  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return !m["saving"].get<bool>(); }, "the save");
  EXPECT_FALSE(vm["dirty"].get<bool>());
  EXPECT_TRUE(vm["notice"].is_null()) << vm.dump();
  EXPECT_EQ(file_value(root, "memory_gib"), wanted);

  // Someone else writes the file while the user edits: the first save keeps the edits.
  const std::int64_t other = wanted == min ? std::min(min + 1, max) : min;
  pane->set("memory_gib", max);
  run_cli(root, {"config", "set", "--json", "memory_gib=" + std::to_string(other)});
  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return !m["notice"].is_null() && !m["saving"].get<bool>(); },
                     "the first conflict");
  EXPECT_EQ(vm["notice"]["kind"], "warning");
  EXPECT_EQ(vm["notice"]["text"], "Changed on disk: config.toml changed while you edited.");
  EXPECT_EQ(vm["card"]["memory"]["value"], max);

  // And again: this time the file's values win.
  run_cli(root, {"config", "set", "--json", "memory_gib=" + std::to_string(wanted)});
  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) {
    return !m["saving"].get<bool>() && m["notice"].is_object() &&
           m["notice"]["text"].get<std::string>().starts_with("config.toml changed on disk again");
  }, "the second conflict");
  EXPECT_EQ(vm["card"]["memory"]["value"], wanted);
  EXPECT_FALSE(vm["dirty"].get<bool>());
  EXPECT_EQ(file_value(root, "memory_gib"), wanted);

  // Another program holds the file's lock through both attempts: busy, shown as an error notice.
  int lock_fd = ::open((root / "config.toml.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
  pane->revert();
  pane->set("memory_gib", max);
  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return m["notice"].is_object() && !m["saving"].get<bool>(); },
                     "busy twice");
  EXPECT_EQ(vm["notice"]["kind"], "error");
  EXPECT_EQ(vm["notice"]["text"], "config.toml is being changed by another command; try again");
  EXPECT_TRUE(vm["dirty"].get<bool>());  // Apply can be pressed again
  ::close(lock_fd);
  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return !m["dirty"].get<bool>() && !m["saving"].get<bool>(); },
                     "the save after busy");
  EXPECT_EQ(file_value(root, "memory_gib"), max);
}

// A stand-in that answers from a script: the get form from get.json, the set form from the next
// numbered reply (set.1, set.2...), recording each input.
std::filesystem::path scripted_cli(const std::filesystem::path& dir) {
  auto path = dir / "scripted-pemrow";
  testing::write_executable(path, R"(#!/bin/sh
dir=$(dirname "$0")
if [ "$4" = get ]; then cat "$dir/get.json"; exit 0; fi
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
echo $n > "$dir/count"
cat > "$dir/input.$n"
cat "$dir/set.$n.json"
exit $(cat "$dir/set.$n.status")
)");
  return path;
}

void reply(const std::filesystem::path& dir, int n, int status, const std::string& text) {
  std::ofstream(dir / ("set." + std::to_string(n) + ".json")) << text;
  std::ofstream(dir / ("set." + std::to_string(n) + ".status")) << status;
}

TEST(ResourcesPane, RefusalUnderTheSliderAndBusyThenWritten) {
  testing::TestEnv env;
  i18n::resolve_locale("en-US");
  const auto dir = env.dir();
  auto program = scripted_cli(dir);
  std::ofstream(dir / "get.json") << R"({"hash":"h1","values":{"cpus":2,"memory_gib":4,"disk_gib":64},)"
                                     R"("limits":{"cpus":{"min":1,"max":8},"memory_gib":{"min":1,"max":64}}})";
  reply(dir, 1, 2, R"({"error":{"code":"invalid_value","message":"memory_gib is above what the host has","key":"memory_gib"}})");
  reply(dir, 2, 4, R"({"error":{"code":"busy","message":"busy"}})");
  reply(dir, 3, 0, R"({"values":{"cpus":2,"memory_gib":6,"disk_gib":64}})");
  PaneUnderTest pane(dir, program);

  pane->open();
  pane.wait_for(0, settled, "the first read");
  pane->set("memory_gib", 48);
  std::size_t mark = pane.count();
  pane->apply();
  nlohmann::json vm = pane.wait_for(mark, [](const nlohmann::json& m) {
    return !m["saving"].get<bool>() && !m["card"]["memory"]["error"].is_null();
  }, "the refusal");
  EXPECT_EQ(vm["card"]["memory"]["error"], "memory_gib is above what the host has");
  EXPECT_TRUE(vm["notice"].is_null());
  std::string sent;
  std::getline(std::ifstream(dir / "input.1"), sent);
  EXPECT_EQ(sent, R"({"memory_gib":48})");

  // Moving that slider clears its message; busy is asked once more, which then writes.
  pane->set("memory_gib", 6);
  mark = pane.count();
  pane->apply();
  vm = pane.wait_for(mark, [](const nlohmann::json& m) { return !m["saving"].get<bool>() && !m["dirty"].get<bool>(); },
                     "busy, then written");
  EXPECT_TRUE(vm["card"]["memory"]["error"].is_null());
  std::string count;
  std::getline(std::ifstream(dir / "count"), count);
  EXPECT_EQ(count, "3");
}

}  // namespace
}  // namespace pemrow::settings_resources
