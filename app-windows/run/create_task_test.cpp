// The run sheet's create task against scripted engine replies: which requests it makes, how the
// sheet ends, and that only a container made (and started when asked) has the list fetched again.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet.h"
#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::run {
namespace {

using testing::http_reply;
using testing::ScriptedReply;

// Whether the hub holds a refresh signal, taken if so. On one thread, a kept signal is taken a turn
// after the wait begins; the other branch needs several turns, so it wins only when none is kept.
bool take_refresh(Hub& hub) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::io_context one;
  bool taken = false;
  auto turns = []() -> Task<void> {
    for (int turn = 0; turn < 8; ++turn)
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  };
  auto race = [&]() -> Task<void> {
    auto first = co_await (hub.refresh.wait() || turns());
    taken = first.index() == 0;
  };
  boost::asio::co_spawn(one, race(), boost::asio::detached);
  one.run();
  return taken;
}

// The first line of each request, such as "POST /containers/create HTTP/1.1".
std::vector<std::string> request_lines(const testing::FakePipeServer& engine) {
  std::vector<std::string> lines;
  for (const auto& request : engine.requests()) lines.push_back(request.substr(0, request.find("\r\n")));
  return lines;
}

const std::string lookup = "GET /images/web%3A1/json HTTP/1.1";
const std::string create_plain = "POST /containers/create HTTP/1.1";
const std::string start = "POST /containers/abc/start HTTP/1.1";
const ScriptedReply has_image = http_reply(200, R"({"Id":"sha256:1"})");
const ScriptedReply created = http_reply(201, R"({"Id":"abc","Warnings":[]})");

TEST(CreateTask, RequestsOutcomesAndTheListRefresh) {
  const std::string not_started = i18n::translate("containers.runContainerModel.theContainerWasCreatedButDidNotStart");
  struct Case {
    const char* what;
    std::string name;
    bool start;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> requests;
    std::string phase;
    std::string error_has;  // failed: a part of the error
    std::optional<std::string> status;
    bool refreshed;
  } cases[] = {
      {"a look-up the engine fails is no missing image: nothing is pulled or made", "web", true,
       {http_reply(500, R"({"message":"storage is broken"})")}, {lookup}, "failed", "storage is broken", std::nullopt, false},
      {"a reply without a text Id fails with the reply itself", "", true, {has_image, http_reply(201, R"({"Id":7})")},
       {lookup, create_plain}, "failed", R"({"Id":7})", std::nullopt, false},
      {"a name of only spaces lets the engine choose one; no start when not asked", " \u3000 ", false, {has_image, created},
       {lookup, create_plain}, "done", "", std::nullopt, true},
      {"a name is sent encoded, and the made container is started", " my web/1 ", true,
       {has_image, created, http_reply(204, "")}, {lookup, "POST /containers/create?name=my%20web%2F1 HTTP/1.1", start}, "done",
       "", std::nullopt, true},
      {"a refused start leaves the container made and says so", "", true,
       {has_image, created, http_reply(409, R"({"message":"port 80 is taken"})")}, {lookup, create_plain, start}, "failed",
       "port 80 is taken", not_started, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestEnv env;
    auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
    testing::FakePipeServer engine(hub->docker_pipe(), c.replies);
    auto sheet = std::make_shared<Sheet>(nullptr);
    auto generation = sheet->begin_run();
    ASSERT_TRUE(generation);
    RunSpec spec{.image = "web:1", .name = c.name, .start = c.start};
    runtime::block_on(create_container_task(sheet, hub, spec, nlohmann::json{{"Image", "web:1"}}, *generation));

    EXPECT_EQ(request_lines(engine), c.requests);
    RunSheetVM view = sheet->current_view();
    EXPECT_EQ(view.phase, c.phase);
    if (c.phase == "done") {
      EXPECT_EQ(view.id, "abc");
    } else {
      ASSERT_TRUE(view.error);
      EXPECT_NE(view.error->find(c.error_has), std::string::npos) << *view.error;
    }
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(take_refresh(*hub), c.refreshed);
  }
}

}  // namespace
}  // namespace pemrow::run
