// The run sheet's pull against the real engine through the stand-in supervisor, from a registry
// served on loopback: an image the engine lacks is pulled with its progress in the sheet; a cancel
// while a layer is under way aborts the sheet's task, and the engine keeps no image.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app-windows/pipes/get_json.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_handle.h"
#include "tests/registry_fixture/pull_stage.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::run {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The sheet's views as the page would get them.
struct Views {
  std::mutex lock;
  std::vector<json> seen;
  EmitEvent emit() {
    return [this](const std::string& name, const std::string& payload) {
      std::lock_guard guard(lock);
      if (name == "runSheet") seen.push_back(json::parse(payload));
    };
  }
  std::vector<json> all() {
    std::lock_guard guard(lock);
    return seen;
  }
};

class SheetPull : public ::testing::Test, protected testing::PullStage {
 protected:
  void SetUp() override {
    auto started = start_pull_stage("sheet-test/bb");
    ASSERT_TRUE(started) << long_text(started.error());
  }

  bool listed(const std::string& prefix) {
    auto images = runtime::block_on(pipes::get_json<json>(standin->docker_pipe(), "/images/json"));
    EXPECT_TRUE(images) << images.error().text;
    if (images)
      for (const auto& image : *images)
        if (image["RepoTags"].is_array())
          for (const auto& tag : image["RepoTags"])
            if (tag.get<std::string>().starts_with(prefix)) return true;
    return false;
  }

};

TEST_F(SheetPull, AMissingImageIsPulledWithItsProgressShown) {
  Views views;
  auto sheet = std::make_shared<Sheet>(views.emit());
  auto generation = sheet->begin_run();
  ASSERT_TRUE(generation);
  const std::string image = registry->host() + "/sheet-test/bb:1";
  ASSERT_FALSE(listed(image));
  auto pulled = runtime::block_on(pull_if_missing(standin->docker_pipe(), image, sheet, *generation));
  ASSERT_TRUE(pulled) << pulled.error().text << "\n" << standin->log();
  EXPECT_TRUE(listed(image));

  // The sheet showed the pull: its phase, busy but cancellable, and a fraction within bounds that
  // ends near the whole once the layers' sizes are known.
  std::vector<double> fractions;
  bool pulling = false;
  for (const auto& view : views.all()) {
    if (view["phase"] != "pulling") continue;
    pulling = true;
    EXPECT_TRUE(view["busy"].get<bool>());
    EXPECT_TRUE(view["cancellable"].get<bool>());
    if (view["progress"].is_number()) fractions.push_back(view["progress"].get<double>());
  }
  ASSERT_TRUE(pulling);
  ASSERT_FALSE(fractions.empty());
  for (double f : fractions) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  EXPECT_GT(fractions.back(), 0.5);

  // Present now: the next run does not pull again.
  Views next_views;
  auto next = std::make_shared<Sheet>(next_views.emit());
  auto again = next->begin_run();
  ASSERT_TRUE(again);
  ASSERT_TRUE(runtime::block_on(pull_if_missing(standin->docker_pipe(), image, next, *again)));
  for (const auto& view : next_views.all()) EXPECT_NE(view["phase"], "pulling");
}

TEST_F(SheetPull, ACancelDuringThePullAbortsTheTaskAndLeavesNoImage) {
  Views views;
  auto sheet = std::make_shared<Sheet>(views.emit());
  auto generation = sheet->begin_run();
  ASSERT_TRUE(generation);
  const std::string image = relay->host() + "/sheet-test/bb:1";
  std::promise<void> ended;
  auto ended_future = ended.get_future();
  auto pulled = std::make_shared<std::atomic<bool>>(false);
  // The sheet's run as the submit command starts it: the task held by the sheet through its handle.
  auto run = [](std::string pipe, std::string image, std::shared_ptr<Sheet> sheet, std::uint64_t generation,
                std::shared_ptr<std::atomic<bool>> pulled, std::promise<void>& ended) -> Task<void> {
    struct End {
      std::promise<void>& ended;
      ~End() { ended.set_value(); }
    } end{ended};
    auto pulling = pull_if_missing(std::move(pipe), std::move(image), sheet, generation);
    Status status = co_await std::move(pulling);
    *pulled = status.has_value();  // the create would follow only then
  };
  runtime::TaskHandle handle = runtime::spawn_abortable(run(standin->docker_pipe(), image, sheet, *generation, pulled, ended));
  sheet->hold_task(TaskHandle{[handle] { handle.abort(); }});
  ASSERT_TRUE(eventually([&] { return relay->held() > 0; })) << standin->log();
  ASSERT_EQ(sheet->current_view().phase, "pulling");

  sheet->cancel();
  ended_future.wait();
  EXPECT_FALSE(*pulled);
  // Back to the form, and nothing of the aborted run shows after it.
  EXPECT_EQ(sheet->current_view().phase, "editing");
  EXPECT_FALSE(sheet->current_view().busy);
  EXPECT_EQ(views.all().back()["phase"], "editing");
  // The engine gives up the pull once it sees the pipe closed: it hangs up on the registry.
  ASSERT_TRUE(eventually([&] { return relay->hung_up() > 0; })) << standin->log();
  EXPECT_FALSE(listed(relay->host() + "/sheet-test"));
}

}  // namespace
}  // namespace pemrow::run
