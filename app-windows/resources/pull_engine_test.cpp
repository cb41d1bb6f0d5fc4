// Image pulls against the real engine through the stand-in supervisor, from a registry served on
// loopback: progress lines in order and the image listed; a missing tag failing inside the reply;
// a cancel in the middle of a layer leaving the engine without the image.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app-windows/commands/image_pull.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/resources/records/pull_records.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_handle.h"
#include "tests/registry_fixture/pull_stage.h"
#include "tests/test_env/eventually.h"

using pemrow::commands::stream_pull;
using pemrow::testing::eventually;

namespace pemrow::resources {
namespace {

using namespace std::chrono_literals;

class PullFromRegistry : public ::testing::Test, protected testing::PullStage {
 protected:
  void SetUp() override {
    auto started = start_pull_stage("pull-test/bb");
    ASSERT_TRUE(started) << long_text(started.error());
  }

  std::vector<std::string> repo_tags() {
    auto images = runtime::block_on(pipes::get_json<nlohmann::json>(standin->docker_pipe(), "/images/json"));
    EXPECT_TRUE(images) << images.error().text;
    std::vector<std::string> tags;
    if (images)
      for (const auto& image : *images)
        if (image["RepoTags"].is_array())
          for (const auto& tag : image["RepoTags"]) tags.push_back(tag.get<std::string>());
    return tags;
  }

  bool listed(const std::string& tag) {
    auto tags = repo_tags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  }

};

std::vector<PullLine> decoded(const std::vector<std::string>& lines) {
  std::vector<PullLine> out;
  for (const auto& line : lines) {
    auto read = json::read_text<PullLine>(line);
    EXPECT_TRUE(read) << line;
    if (read) out.push_back(*read);
  }
  return out;
}

TEST_F(PullFromRegistry, ProgressLinesInOrderThenTheImageIsListed) {
  std::vector<std::string> lines;
  std::string image = registry->host() + "/pull-test/bb";
  auto pulled = runtime::block_on(stream_pull(standin->docker_pipe(), image, "1", [&](std::string_view line) { lines.emplace_back(line); }));
  ASSERT_TRUE(pulled) << pulled.error().text << "\n" << standin->log();
  auto progress = decoded(lines);
  ASSERT_FALSE(progress.empty());
  // Every layer is first announced, then completed; nothing reports an error.
  std::map<std::string, std::vector<std::string>> by_layer;
  for (const auto& line : progress) {
    EXPECT_FALSE(pull_failure(line)) << *pull_failure(line);
    if (line.id && line.status) by_layer[*line.id].push_back(*line.status);
  }
  ASSERT_FALSE(by_layer.empty());
  for (const auto& [id, statuses] : by_layer) {
    EXPECT_EQ(statuses.front(), "Pulling fs layer") << id;
    EXPECT_TRUE(statuses.back() == "Download complete" || statuses.back() == "Pull complete") << id << " " << statuses.back();
  }
  EXPECT_TRUE(listed(image + ":1"));
}

TEST_F(PullFromRegistry, AMissingTagFailsInsideTheReply) {
  std::vector<std::string> lines;
  std::string image = registry->host() + "/pull-test/bb";
  auto pulled = runtime::block_on(stream_pull(standin->docker_pipe(), image, "missing", [&](std::string_view line) { lines.emplace_back(line); }));
  ASSERT_TRUE(pulled) << pulled.error().text;
  auto progress = decoded(lines);
  ASSERT_FALSE(progress.empty());
  ASSERT_TRUE(pull_failure(progress.back()));
  EXPECT_NE(pull_failure(progress.back())->find("manifest unknown"), std::string::npos) << *pull_failure(progress.back());
  EXPECT_FALSE(listed(image + ":missing"));
}

TEST_F(PullFromRegistry, ACancelInTheMiddleOfALayerLeavesNoImage) {
  std::string image = relay->host() + "/pull-test/bb";
  std::promise<void> ended;
  auto ended_future = ended.get_future();
  auto pull = [](std::string pipe, std::string image, std::promise<void>& ended) -> Task<void> {
    struct End {
      std::promise<void>& ended;
      ~End() { ended.set_value(); }
    } end{ended};
    // Called outside the co_await expression: g++ 12 can destroy a temporary of that expression twice.
    auto pulling = stream_pull(std::move(pipe), std::move(image), "1", [](std::string_view) {});
    co_await std::move(pulling);
  };
  runtime::TaskHandle handle = runtime::spawn_abortable(pull(standin->docker_pipe(), image, ended));
  ASSERT_TRUE(eventually([&] { return relay->held() > 0; })) << standin->log();
  handle.abort();
  ended_future.wait();
  // The engine gives up the pull once it sees the pipe closed: it hangs up on the registry.
  ASSERT_TRUE(eventually([&] { return relay->hung_up() > 0; })) << standin->log();
  EXPECT_FALSE(listed(image + ":1"));
  for (const auto& tag : repo_tags()) EXPECT_EQ(tag.find("pull-test"), std::string::npos) << tag;
}

}  // namespace
}  // namespace pemrow::resources
