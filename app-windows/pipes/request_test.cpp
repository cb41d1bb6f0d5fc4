/*
 * Drives the pipe client from end to end against a fake server that listens on the same pipe name,
 * is given scripted replies and records the request bytes it receives. A test first makes a
 * TestEnv, then a server where one is needed, and runs the coroutine to its end on the calling
 * thread. The checks fall on the result or error handed back and on the recorded requests. Besides
 * `request` itself they cover `get_json`, `post_json` and `send`, so that a failure looks the same
 * whichever of them a caller uses.
 */
#include "app-windows/pipes/request.h"

#include <gtest/gtest.h>

#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"
#include "tests/test_env/without_waiting.h"

namespace pemrow::pipes {
namespace {

using nlohmann::json;
using runtime::block_on;
using testing::FakePipeServer;
using testing::http_reply;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

// The message is kept exactly when it is a string member of a body that is one JSON document;
// otherwise the whole body is trimmed and used as text. So the number 5 as message, or text after
// the closing brace, gives back the body itself. Bytes that are not UTF-8 become U+FFFD, as with
// \xFF and the cut-off \xC3, and the trimming takes Unicode spaces too: U+00A0, U+3000 and U+2028
// all go around "wide".
TEST(Request, ARejectedReplyBecomesAnHttpErrorWithTheEnginesMessage) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {404, R"({"message":"No such container: web"})", "No such container: web"},
      {404, R"({"message":"  kept as it is \n"})", "  kept as it is \n"},
      {500, "  plain failure \n", "plain failure"},
      {409, R"({"cause":"x"})", R"({"cause":"x"})"},
      {409, " {\"message\":5}\n", R"({"message":5})"},
      {409, R"({"message":"a"} trailing)", R"({"message":"a"} trailing)"},
      {400, "", ""},
      {502, "\xFF bad\xC3", "\xEF\xBF\xBD bad\xEF\xBF\xBD"},
      {503, "\xC2\xA0\xE3\x80\x80wide\xE2\x80\xA8", "wide"},
  };
  for (const auto& c : cases) {
    testing::TestEnv env;
    // The one scripted reply has to answer all three requests below, each on a connection of its
    // own.
    FakePipeServer server(pipe, {http_reply(c.status, c.body)});
    auto reply = block_on(request(pipe, "GET", "/containers/web/json"));
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().kind, ErrorKind::http);
    EXPECT_EQ(reply.error().status, c.status);
    EXPECT_EQ(reply.error().text, c.message);
    EXPECT_EQ(reply.error().cause, nullptr);
    // The same through every shape of request.
    EXPECT_EQ(block_on(get_json<json>(pipe, "/x")).error().text, c.message);
    EXPECT_EQ(block_on(send(pipe, "POST", "/x")).error().status, c.status);
  }
}

TEST(Request, SendsOneRequestWithTheFixedHeadersAndACompactBodyByLength) {
  testing::TestEnv env;
  FakePipeServer server(pipe, {http_reply(200, "{}")});
  json body = json::object();
  body["b"] = 1;
  // The keys go in as b, a and z, y but are expected sorted, since nlohmann's default object is an
  // ordered map.
  body["a"] = json{{"z", nullptr}, {"y", "é"}};
  ASSERT_TRUE(block_on(post_json<json>(pipe, "/containers/create?name=a%20b", body)));
  ASSERT_TRUE(block_on(get_json<json>(pipe, "/_ping")));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string post_body = R"({"a":{"y":"é","z":null},"b":1})";
  // The length counts bytes, not characters: the é takes two in UTF-8, so this body of 30
  // characters is announced as 31.
  EXPECT_EQ(requests[0], "POST /containers/create?name=a%20b HTTP/1.1\r\nhost: localhost\r\n"
                         "content-type: application/json\r\nContent-Length: " +
                             std::to_string(post_body.size()) + "\r\n\r\n" + post_body);
  EXPECT_EQ(requests[1], "GET /_ping HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n\r\n");
}

TEST(Request, RefusesATargetOrMethodThatWouldBreakTheRequestLine) {
  testing::TestEnv env;
  FakePipeServer server(pipe, {http_reply(200, "{}")});
  // The explicit length 4 keeps the NUL inside the string; without it the literal would end at
  // "/a", a target that is accepted.
  for (const std::string& target : std::vector<std::string>{"/a b", "/a\r\nx-injected: 1", "/a\nb", std::string("/a\0b", 4), "/a\x7f", "/a\tb", ""}) {
    auto reply = block_on(request(pipe, "GET", target));
    EXPECT_FALSE(reply) << target;
  }
  EXPECT_FALSE(block_on(request(pipe, "GET /x HTTP/1.1\r\n", "/")));
  EXPECT_FALSE(block_on(request(pipe, "", "/")));
  // An empty record shows that the refusals came before anything was sent, not from a reply.
  EXPECT_TRUE(server.requests().empty());
  // Everything the caller builds with percent-encoding and query syntax passes.
  EXPECT_TRUE(block_on(request(pipe, "DELETE", "/images/a%2Fb%3Alatest?force=1&noprune=~x.y_z-")));
}

// Decoding needs exactly one JSON document, with nothing but white space around it. Nesting is
// accepted to 128 levels and refused at 129. The chunked case splits a document across chunks:
// "[1," and "2]" must be joined to [1,2] before parsing.
TEST(Request, AcceptedRepliesThatAreNoOneJsonDocumentFailToDecode) {
  struct Case {
    testing::ScriptedReply reply;
    bool decodes;
  } cases[] = {
      {http_reply(304, ""), false},
      {http_reply(204, ""), false},
      {http_reply(200, R"({"a":1} x)"), false},
      {http_reply(200, R"({"a":1}{"b":2})"), false},
      {http_reply(200, " \n{\"a\":1}\r\n "), true},
      {http_reply(200, std::string(128, '[') + std::string(128, ']')), true},
      {http_reply(200, std::string(129, '[') + std::string(129, ']')), false},
      {{.chunks = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1,\r\n", "2\r\n2]\r\n0\r\n\r\n"}}, true},
  };
  for (const auto& c : cases) {
    testing::TestEnv env;
    FakePipeServer server(pipe, {c.reply});
    auto got = block_on(get_json<json>(pipe, "/list"));
    auto posted = block_on(post_json<json>(pipe, "/make", json::object()));
    EXPECT_EQ(got.has_value(), c.decodes) << c.reply.chunks[0];
    if (!c.decodes) {
      // The outer text names the method and target, while the parser's own complaint sits in the
      // cause.
      EXPECT_EQ(short_text(got.error()), "GET /list: unexpected JSON");
      ASSERT_NE(got.error().cause, nullptr);
      EXPECT_FALSE(got.error().cause->text.empty());
      EXPECT_EQ(short_text(posted.error()), "POST /make: unexpected JSON");
    }
    // Whatever the body, a request that only needs success gets it.
    EXPECT_TRUE(block_on(send(pipe, "POST", "/x"))) << c.reply.chunks[0];
  }
}

// Ten bytes are announced and three arrive. The read error must win over the JSON error that "[1,"
// would also give, and `send` fails as well because it reads the body to its end before reporting
// success.
TEST(Request, ABodyCutShortIsTheClientsErrorNotADecodingOne) {
  testing::TestEnv env;
  FakePipeServer server(pipe, {{.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[1,"}}});
  auto got = block_on(get_json<json>(pipe, "/list"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::system);
  EXPECT_EQ(got.error().text.find("unexpected JSON"), std::string::npos);
  EXPECT_FALSE(block_on(send(pipe, "POST", "/x")));
}

TEST(Request, AnAbsentSupervisorIsNotRunningWithoutWaiting) {
  testing::TestEnv env;
  auto reply = testing::without_waiting(request(pipe, "GET", "/_ping"));
  // Two layers are checked: the outer one says whether the task finished without suspending, the
  // inner one is the request's own result.
  ASSERT_TRUE(reply) << "the request waited";
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().text, "Container Services are not running");
  EXPECT_EQ(reply->error().cause, nullptr);
}

TEST(Request, AnOpenFailureCarriesThePipePathAsContext) {
  testing::TestEnv env;
  // A runtime folder so deep that no socket can be named in it: the open fails outright.
  env.set("XDG_RUNTIME_DIR", "/" + std::string(200, 'd'));
  // The folder name alone is 201 characters, more than a Unix socket address holds. Unlike an
  // absent pipe, this keeps the system's reason as the cause beneath the "open" context.
  auto reply = block_on(request(pipe, "GET", "/_ping"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(short_text(reply.error()), "open " + pipe);
  ASSERT_NE(reply.error().cause, nullptr);
}

}  // namespace
}  // namespace pemrow::pipes
