// The supervisor link against a real engine: a Podman service on the docker pipe of a data root.
#include <gtest/gtest.h>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

using nlohmann::json;
using runtime::block_on;

// One engine serves the whole suite and the tests leave their containers behind, so each test
// looks for its own container by id and does not count on an empty list.
class EngineLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::TestEnv();
    docker_ = new std::string(pipe_path(env_->dir() / "root", docker_pipe));
    auto engine = testing::Engine::start_on_pipe(*docker_);
    // When the start fails, the assertion returns before engine_ is set, and the teardown then
    // deletes a null pointer, which does nothing.
    ASSERT_TRUE(engine) << engine.error().text;
    engine_ = engine->release();
  }
  static void TearDownTestSuite() {
    // The engine goes first, because its pipe was named after a directory of env_.
    delete engine_;
    delete docker_;
    delete env_;
  }
  static inline testing::TestEnv* env_ = nullptr;
  static inline std::string* docker_ = nullptr;
  static inline testing::Engine* engine_ = nullptr;
};

TEST_F(EngineLink, PingsAndListsContainersThroughThePipe) {
  auto ping = block_on(request(*docker_, "GET", "/_ping"));
  ASSERT_TRUE(ping) << long_text(ping.error());
  EXPECT_EQ(ping->status, 200u);
  // The ping's reply is plain text, so it is read with read_body; get_json would fail to decode
  // "OK".
  EXPECT_EQ(*block_on(read_body(*ping)), "OK");

  auto created = block_on(post_json<json>(*docker_, "/containers/create?name=" + text::percent_encode("listed-one"),
                                          json{{"Image", testing::Engine::image}, {"Cmd", {"true"}}}));
  ASSERT_TRUE(created) << long_text(created.error());
  // The container was created but not started, and without `all=1` the engine lists running
  // containers only.
  auto list = block_on(get_json<json>(*docker_, "/containers/json?all=1"));
  ASSERT_TRUE(list) << long_text(list.error());
  ASSERT_TRUE(list->is_array());
  bool found = false;
  for (const auto& item : *list) found = found || item["Id"] == (*created)["Id"];
  EXPECT_TRUE(found);
}

TEST_F(EngineLink, AnUnknownContainerIsAn404WithTheEnginesMessage) {
  // The name has to be encoded: request refuses a target with a raw space before it opens the
  // pipe, and the engine would never be asked.
  auto inspected = block_on(get_json<json>(*docker_, "/containers/" + text::percent_encode("no such one") + "/json"));
  ASSERT_FALSE(inspected);
  const Error* http = find_http(inspected.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->status, 404);
  EXPECT_NE(http->text.find("no such container"), std::string::npos) << http->text;
  EXPECT_EQ(short_text(inspected.error()), http->text);
}

TEST_F(EngineLink, TheEventStreamDeliversTheCreationOfAContainer) {
  // (Braced lists are built outside the coroutine: g++ 12 cannot compile them inside one.)
  json spec{{"Image", testing::Engine::image}, {"Cmd", {"true"}}};
  // The coroutine takes its values as parameters, which live in its own frame across the awaits.
  auto watch = [](std::string docker, json spec) -> Task<std::optional<json>> {
    // Subscribed before the container is created; in the other order the event could pass before
    // the stream is open.
    auto stream = co_await get_stream(docker, "/events?filters=" + text::percent_encode(R"({"type":["container"]})"));
    if (!stream) co_return std::nullopt;
    auto created = co_await post_json<json>(docker, "/containers/create?name=evented", spec);
    if (!created) co_return std::nullopt;
    while (auto line = co_await stream->next_line()) {
      json event = json::parse(*line);
      // The stream may also carry other containers' events, so the id must match the one from the
      // create reply.
      if (event.value("Action", "") == "create" && event["Actor"]["ID"] == (*created)["Id"]) co_return event;
    }
    co_return std::nullopt;
  };
  auto event = block_on(watch(*docker_, spec));
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["Actor"]["Attributes"]["name"], "evented");
}

TEST_F(EngineLink, AStoppedEngineIsNotRunning) {
  testing::TestEnv other;
  // A fresh directory gives a pipe name on which this test starts no engine; the open ends as not
  // found, and request answers with its own text, without the "open {path}" context.
  auto list = block_on(get_json<json>(pipe_path(other.dir() / "root", docker_pipe), "/containers/json?all=1"));
  ASSERT_FALSE(list);
  EXPECT_EQ(long_text(list.error()), "Container Services are not running");
}

}  // namespace
}  // namespace pemrow::pipes
