// The program's side of the mirrored folders over the stand-in supervisor's real routes, in front
// of a real engine: the loop's pass reads the setting and the share list, the troubleshooting
// card and the inspector's sync card show the folder a container binds as mirrored, and a file
// changed on both sides shows up as a conflict copy the conflict list names and the commands act on.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/shares/conflicts.h"
#include "app-windows/shares/polling.h"
#include "app-windows/shares/shares_card.h"
#include "app-windows/present/sync_card.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/read_text.h"
#include "tests/test_env/test_env.h"

namespace pemrow::shares {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using runtime::block_on;
using testing::eventually;

using testing::read_text;

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }

// The process of the sync agent serving `copy` (`pemrow-sync serve <copy>`), or 0.
pid_t agent_serving(const fs::path& copy) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = read_text(entry.path() / "cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < line.size();) {
      std::size_t end = line.find('\0', at);
      if (end == std::string::npos) end = line.size();
      args.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    if (args.size() == 3 && fs::path(args[0]).filename() == "pemrow-sync" && args[1] == "serve" && args[2] == copy.string())
      return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// Whether the process is stopped by a signal ("T" in its status).
bool is_stopped(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

class SharesView : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = env_.dir() / "root";
    auto engine = testing::Engine::start_on_socket(env_.dir() / "engine.sock");
    ASSERT_TRUE(engine) << engine.error().text;
    engine_ = std::move(*engine);
    fs::create_directories(root_ / "logs");
    std::ofstream(root_ / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = true\n";
    auto child = platform::spawn_child({.program = platform::running_program_path()->parent_path() / "pemrow-supervisor",
                                        .args = {"--root", root_.string(), "--engine", "unix://" + engine_->socket().string()},
                                        .log_to = root_ / "logs" / "host.log"});
    ASSERT_TRUE(child) << child.error().text;
    supervisor_ = std::make_unique<platform::ChildProcess>(std::move(*child));
    ASSERT_TRUE(eventually([&] {
      auto socket = platform::pipe_socket_path(pipes::pipe_path(root_, pipes::control_pipe), false);
      return socket && fs::exists(*socket);
    }));
    auto started = block_on(pipes::run_cli(root_, {"start", "--json"}));
    ASSERT_TRUE(started) << long_text(started.error());
    docker_ = pipes::pipe_path(root_, pipes::docker_pipe);
    ASSERT_TRUE(eventually([&] { return block_on(pipes::send(docker_, "GET", "/_ping")).has_value(); }));
  }
  void TearDown() override {
    if (held_) ::kill(held_, SIGCONT);
    if (supervisor_) {
      ::kill(supervisor_->id(), SIGTERM);
      // Only reaped: how it ended after SIGTERM says nothing about the test.
      (void)supervisor_->wait();
    }
  }

  // The loop's pass as the program runs it, with the engine ready and a window watching.
  SharesPoller poller() {
    return SharesPoller(PollInputs{
        .vm_state = [] { return VmState{.state = Phase::running, .instance = "one", .api_ready = true}; },
        .watched = [] { return true; },
        .run = [root = root_](std::vector<std::string> args) { return pipes::run_cli(root, std::move(args)); },
        .fetch = [pipe = docker_] { return pipes::get_json<std::vector<Share>>(pipe, "/pemrow/shares"); },
        .store = &store_,
        .changed = [] {},
    });
  }

  // Passes until the held list satisfies `done`.
  bool poll_until(SharesPoller& loop, const std::function<bool(const SharesState&)>& done) {
    return eventually([&] {
      block_on(loop.tick());
      return done(store_.snapshot());
    });
  }

  ContainerModel listed(const std::string& name) {
    auto list = block_on(pipes::get_json<std::vector<ContainerSummary>>(docker_, "/containers/json?all=1"));
    EXPECT_TRUE(list) << long_text(list.error());
    for (const auto& summary : list ? *list : std::vector<ContainerSummary>{}) {
      ContainerModel model = container_from_summary(summary);
      if (model.name == name) return model;
    }
    ADD_FAILURE() << name << " is not listed";
    return {};
  }

  testing::TestEnv env_;
  fs::path root_;
  std::unique_ptr<testing::Engine> engine_;
  std::unique_ptr<platform::ChildProcess> supervisor_;
  std::string docker_;
  SharesStore store_;
  pid_t held_ = 0;
};

TEST_F(SharesView, AMirroredFolderShowsOnBothCardsAndAConflictCopyInItsList) {
  const fs::path folder = env_.dir() / "project";
  fs::create_directories(folder);
  write_text(folder / "shared.txt", "base\n");
  json body{{"Image", testing::Engine::image},
            {"Cmd", {"sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1 & wait; done"}},
            {"HostConfig", {{"Binds", {folder.string() + ":/app"}}}}};
  auto created = block_on(pipes::post_json<json>(docker_, "/containers/create?name=web", body));
  ASSERT_TRUE(created) << long_text(created.error());
  ASSERT_TRUE(block_on(pipes::send(docker_, "POST", "/containers/web/start")));

  SharesPoller loop = poller();
  ASSERT_TRUE(poll_until(loop, [](const SharesState& s) { return s.shares && s.shares->size() == 1; }))
      << read_text(root_ / "logs" / "host.log");
  SharesState state = store_.snapshot();
  EXPECT_EQ(state.sync_binds, std::optional<bool>(true));
  const Share share = state.shares->front();
  EXPECT_EQ(share.path, folder.string());
  ASSERT_TRUE(share.sync && share.sync->initial_done);  // the create waited for the first copy
  EXPECT_EQ(share.sync->containers, std::vector<std::string>{"web"});

  // The troubleshooting window's row.
  const VmState vm{.state = Phase::running, .instance = "one", .api_ready = true};
  auto card = build_shares_card(vm, state, {});
  ASSERT_TRUE(card);
  ASSERT_EQ(card->rows.size(), 1u);
  EXPECT_EQ(card->rows[0].path, folder.string());
  EXPECT_EQ(card->rows[0].state, "mirrored");
  EXPECT_EQ(card->rows[0].conflicts, 0u);
  EXPECT_FALSE(card->rows[0].stale);

  // The inspector's line for the bind, from the list and inspect replies that name the host folder.
  ContainerModel web = listed("web");
  ASSERT_EQ(web.mounts.size(), 1u);
  EXPECT_EQ(web.mounts[0].source, std::optional<std::string>(folder.string()));
  auto inspect = block_on(pipes::get_json<json>(docker_, "/containers/web/json"));
  ASSERT_TRUE(inspect) << long_text(inspect.error());
  auto sync = sync_card(web, &*inspect, state);
  ASSERT_TRUE(sync && sync->lines.size() == 1 && sync->lines[0]);
  EXPECT_EQ(sync->lines[0]->label, i18n::translate("windows.sync.mountMirrored"));
  EXPECT_EQ(sync->lines[0]->role, StateRole::running);

  // Both sides change the file before either change reaches the other: the agent is held while
  // the host writes its version and the container its own, then let go.
  const fs::path copy = root_ / "shares" / share.sync->id.value_or(share.id.value_or("")) / "copy";
  ASSERT_TRUE(eventually([&] { return (held_ = agent_serving(copy)) != 0; })) << copy;
  ASSERT_EQ(::kill(held_, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return is_stopped(held_); }));
  write_text(folder / "shared.txt", "host version\n");
  ASSERT_TRUE(engine_->podman({"exec", "web", "sh", "-c", "echo 'container version' > /app/shared.txt"}));
  ASSERT_EQ(::kill(held_, SIGCONT), 0);
  held_ = 0;

  ASSERT_TRUE(poll_until(loop, [](const SharesState& s) {
    return s.shares && s.shares->size() == 1 && s.shares->front().writeback.conflicts >= 1;
  })) << read_text(root_ / "logs" / "host.log");
  state = store_.snapshot();
  card = build_shares_card(vm, state, {});
  ASSERT_TRUE(card && card->rows.size() == 1);
  EXPECT_GE(card->rows[0].conflicts, 1u);
  EXPECT_TRUE(card->rows[0].badge);

  auto reply = block_on(pipes::get_json<json>(docker_, conflicts_path(state.shares->front())));
  ASSERT_TRUE(reply) << long_text(reply.error());
  auto rows = conflict_rows(folder.string(), *reply);
  ASSERT_FALSE(rows.empty()) << reply->dump();
  // The host keeps its version; the container's lies beside it, named so the list and the
  // commands know it.
  EXPECT_EQ(read_text(folder / "shared.txt"), "host version\n");
  bool containers_version = false;
  for (const ConflictVM& row : rows) {
    EXPECT_TRUE(row.name.starts_with("shared.pemrow-conflict-") && row.name.ends_with(".txt")) << row.name;
    EXPECT_EQ(row.folder, ".");
    EXPECT_TRUE(row.at);
    EXPECT_TRUE(is_conflict_copy(row.path, state)) << row.path;
    containers_version |= read_text(row.path) == "container version\n";
  }
  EXPECT_TRUE(containers_version) << reply->dump();
  // The host's version reaches the container in the end.
  EXPECT_TRUE(eventually([&] {
    auto out = engine_->podman({"exec", "web", "cat", "/app/shared.txt"});
    return out && *out == "host version\n";
  }));
  (void)engine_->podman({"rm", "-f", "web"});
}

}  // namespace
}  // namespace pemrow::shares
