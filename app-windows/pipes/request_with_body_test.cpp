// A streamed request body: sent whole after its announced length, piece by piece, and a body that
// does not match its length fails instead of sending a request the engine would misread.
#include "app-windows/pipes/request_with_body.h"

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

using runtime::block_on;
using testing::FakePipeServer;
using testing::http_reply;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

// Gives `pieces` in turn, then the end.
BodyPull pieces_of(std::vector<std::string> pieces) {
  auto next = std::make_shared<std::size_t>(0);
  return [pieces = std::move(pieces), next](std::string& into) -> Result<bool> {
    if (*next == pieces.size()) return false;
    into = pieces[(*next)++];
    return true;
  };
}

TEST(RequestWithBody, TheBodyFollowsItsLengthPieceByPiece) {
  testing::TestEnv env;
  FakePipeServer server(pipe, {http_reply(200, "")});
  auto reply = block_on(request_with_body(pipe, "PUT", "/containers/c/archive?path=%2Fdata", "application/x-tar", 11,
                                          pieces_of({"hello", "", " world"})));
  ASSERT_TRUE(reply) << long_text(reply.error());
  EXPECT_EQ(reply->status, 200u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("PUT /containers/c/archive?path=%2Fdata HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("content-type: application/x-tar\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("content-length: 11\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\nhello world")) << requests[0];
}

TEST(RequestWithBody, ABodyUnlikeItsLengthOrARefusalFails) {
  struct Case {
    std::uint64_t length;
    std::vector<std::string> pieces;
    const char* error;
  };
  const Case cases[] = {
      {11, {"hello"}, "the request body ended before its announced length"},
      {3, {"hello"}, "the request body is longer than its announced length"},
  };
  for (const auto& c : cases) {
    testing::TestEnv env;
    FakePipeServer server(pipe, {http_reply(200, "")});
    auto reply = block_on(request_with_body(pipe, "PUT", "/x", "application/x-tar", c.length, pieces_of(c.pieces)));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, c.error);
  }
  // The engine's refusal of a whole body comes back in its words.
  testing::TestEnv env;
  FakePipeServer server(pipe, {http_reply(404, R"({"message":"no such container"})")});
  auto refused = block_on(request_with_body(pipe, "PUT", "/x", "application/x-tar", 2, pieces_of({"ok"})));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(refused.error().text, "no such container");
}

}  // namespace
}  // namespace pemrow::pipes
