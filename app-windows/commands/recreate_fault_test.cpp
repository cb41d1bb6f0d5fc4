// Re-create over scripted replies, for the one fault a real engine cannot be made to show on
// demand: the connection cut after the final create was sent, when only what the engine now holds
// under the name can tell whether the create was carried out.

#include "app-windows/commands/recreate.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "core/json/date_time.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::commands {
namespace {

using nlohmann::json;
using testing::http_reply;

testing::ScriptedReply json_reply(int status, const json& body) {
  return http_reply(status, body.dump(), "Content-Type: application/json\r\n");
}

bool sent(const std::vector<std::string>& requests, const std::string& line) {
  for (const auto& request : requests)
    if (request.starts_with(line + " HTTP/1.1\r\n")) return true;
  return false;
}

TEST(RecreateFault, ACutCreateAdoptsOnlyTheContainerItMade) {
  testing::TestEnv env;
  const std::string pipe = pipes::pipe_path(env.dir() / "root", "docker");
  const json body = {{"Image", "busybox:1"}, {"Labels", {{"app", "shop"}}}};
  // An hour ahead: made after the step began, whatever the machine's load.
  const std::string later = pemrow::json::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now() + std::chrono::hours(1)));
  struct Case {
    const char* what;
    json found;  // the inspect of what holds the new name after the cut
    bool adopted;
  } cases[] = {
      // The user chose a name another container held: the engine refused, then the line broke.
      {"another container", {{"Id", "other"}, {"Created", "2024-05-01T08:00:00Z"}, {"Image", "sha256:bb"},
                             {"Config", {{"Image", "busybox:1"}, {"Labels", {{"app", "shop"}}}}}}, false},
      {"a new one of another image", {{"Id", "other"}, {"Created", later}, {"Image", "sha256:nginx"},
                                      {"Config", {{"Image", "nginx"}, {"Labels", {{"app", "shop"}}}}}}, false},
      {"a new one without the labels", {{"Id", "other"}, {"Created", later}, {"Image", "sha256:bb"},
                                        {"Config", {{"Image", "busybox:1"}, {"Labels", {{"app", "web"}}}}}}, false},
      {"the one just made", {{"Id", "made"}, {"Created", later}, {"Image", "sha256:bb"},
                             {"Config", {{"Image", "busybox:1"}, {"Labels", {{"app", "shop"}, {"extra", "1"}}}}}}, true},
  };
  for (const auto& c : cases) {
    testing::FakePipeServer server(pipe, {
        json_reply(201, {{"Id", "test"}}),                     // the test container
        json_reply(200, {{"Id", "test"}, {"Mounts", json::array()}}),  // its inspect before removal
        http_reply(204, ""),                                   // its removal
        http_reply(204, ""),                                   // the old container's removal
        testing::ScriptedReply{},                              // the create: cut after the request
        json_reply(200, c.found),                              // what holds the name now
        json_reply(201, {{"Id", "back"}}),                     // the put-back, or the start of the adopted one
        http_reply(204, ""),
    });
    RecreateRequest request{.docker_pipe = pipe,
                            .name = "shop",
                            .purpose = "recreate",
                            .old_inspect = {{"Id", "old"}, {"Name", "/web"}, {"State", {{"Running", false}}}},
                            .new_body = body,
                            .put_back_body = {{"Image", "sha256:old"}}};
    auto outcome = runtime::block_on(recreate_container([](RecreateStep) -> Task<bool> { co_return true; }, request));
    auto requests = server.requests();
    if (c.adopted) {
      ASSERT_TRUE(std::holds_alternative<Recreated>(outcome)) << c.what << ": " << std::get<RecreateFailure>(outcome).error;
      EXPECT_EQ(std::get<Recreated>(outcome).id, "made");
      EXPECT_TRUE(sent(requests, "POST /containers/made/start")) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RecreateFailure>(outcome)) << c.what;
    EXPECT_EQ(std::get<RecreateFailure>(outcome).note, i18n::translate("containers.recreate.nameTakenPutBack")) << c.what;
    EXPECT_FALSE(sent(requests, "POST /containers/other/start")) << c.what;
    EXPECT_TRUE(sent(requests, "POST /containers/create?name=web")) << c.what << ": the old one is put back";
  }
}

}  // namespace
}  // namespace pemrow::commands
