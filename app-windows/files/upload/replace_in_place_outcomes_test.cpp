// The in-place step against scripted engine replies: the script's result decides the row's text
// and whether the staging folder is removed afterwards (only when the folder is whole again).

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app-windows/files/upload/replace_in_place.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

using testing::http_reply;
using testing::ScriptedReply;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

// One command run in the container: the exec made, started and read to its end, then inspected.
std::vector<ScriptedReply> exec_replies(const std::string& id, const std::string& inspect) {
  // Each command uses up exactly three replies, which the request indexes in the test below rely
  // on.
  return {http_reply(201, R"({"Id":")" + id + R"("})"), http_reply(200, ""), http_reply(200, inspect)};
}

// The command of the exec made by request `index`.
std::vector<std::string> exec_command(const std::vector<std::string>& requests, size_t index) {
  // An index past the end or a body without a command gives an empty list, so the caller's
  // comparison fails instead of the helper crashing.
  if (index >= requests.size()) return {};
  const std::string& request = requests[index];
  // Skips the four bytes of the blank line that ends the headers. With exceptions switched off,
  // bad JSON yields a discarded value, which the is_object check turns away.
  auto body = nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4), nullptr, false);
  if (!body.is_object() || !body.contains("Cmd")) return {};
  return body["Cmd"].get<std::vector<std::string>>();
}

TEST(ReplaceInPlace, TheScriptsResultDecidesTheTextAndTheStagingFolder) {
  const std::string folder = "/data";
  auto unchanged = [&](const std::string& detail) {
    return i18n::translate_with_args("windows.files.replaceUnchanged", {folder, detail});
  };
  // Each row changes only the replies to the script's exec. The mkdir, the upload and the removal
  // are answered with success in every row.
  struct Case {
    const char* what;
    std::vector<ScriptedReply> script;  // the replies to the script's exec
    // The row's text, given the staging folder's "old"; none: success.
    std::function<std::optional<std::string>(const std::string& old)> text;
    bool removed;  // the staging folder is removed afterwards
  } cases[] = {
      {"replaced", exec_replies("sh", R"({"Running":false,"ExitCode":0})"), [](const std::string&) { return std::nullopt; },
       true},
      {"a name missing from new", exec_replies("sh", R"({"Running":false,"ExitCode":5})"),
       [&](const std::string&) { return unchanged("moving the replacements into place failed (exit 5)"); }, true},
      {"a move failed and was undone", exec_replies("sh", R"({"Running":false,"ExitCode":6})"),
       [&](const std::string&) { return unchanged("moving the replacements into place failed (exit 6)"); }, true},
      {"the undo failed", exec_replies("sh", R"({"Running":false,"ExitCode":7})"),
       [&](const std::string& old) { return i18n::translate_with_args("windows.files.replaceStranded", {folder, old}); },
       false},
      {"another code", exec_replies("sh", R"({"Running":false,"ExitCode":3})"),
       [&](const std::string& old) {
         // The script itself has no exit 3, so this row reaches the default branch, where the
         // outcome counts as unknown.
         return i18n::translate_with_args("windows.files.replaceUnknown", {folder, "replace in /data exited with 3", old});
       },
       false},
      {"no exit code", exec_replies("sh", R"({"Running":false,"ExitCode":null})"),
       [&](const std::string& old) {
         // A null exit code must be told apart from zero: the command ended, but nothing says how,
         // so staging is kept.
         return i18n::translate_with_args("windows.files.replaceUnknown", {folder, "replace in /data gave no exit code", old});
       },
       false},
  };
  testing::TestEnv env;
  const std::string archive = (env.dir() / "in-place.tar").string();
  // Two zero blocks of 512 bytes form an empty tar. The script's names come from the list passed
  // beside the path, so "x" need not be in the file.
  std::ofstream(archive) << std::string(1024, '\0');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The requests then fall in fixed places: mkdir at 0 to 2, the archive at 3, the script at 4
    // to 6 and the removal at 7 to 9.
    auto replies = exec_replies("mk", R"({"Running":false,"ExitCode":0})");
    replies.push_back(http_reply(200, ""));  // the archive into staging/new
    replies.insert(replies.end(), c.script.begin(), c.script.end());
    // Queued for every row, also those that expect no removal, where these replies stay unused.
    auto removal = exec_replies("rm", R"({"Running":false,"ExitCode":0})");
    replies.insert(replies.end(), removal.begin(), removal.end());
    // A new server for each row starts with an empty request list, so the indexes count from zero
    // again.
    testing::FakePipeServer engine(pipe, replies);

    auto text = runtime::block_on(replace_in_place(pipe, "c1", folder, {archive, {"x"}}, [](std::uint64_t, std::uint64_t) {}));
    auto made = exec_command(engine.requests(), 0);
    ASSERT_EQ(made.size(), 4u);
    // The staging name is random, so the test takes it from the mkdir command and builds its other
    // expectations on it. The size is asserted first because index 2 must exist.
    const std::string staging = made[2];
    EXPECT_EQ(made, (std::vector<std::string>{"mkdir", "--", staging, staging + "/new"}));
    auto script = exec_command(engine.requests(), 4);
    EXPECT_EQ(script, (std::vector<std::string>{"sh", "-c", std::string(replace_script), "sh", folder, staging, "x"}));
    EXPECT_EQ(text, c.text(staging + "/old"));
    if (c.removed) {
      // The removal runs on a task that replace_in_place does not wait for, so its requests may
      // arrive after the text is returned. The total of 10 is 3 + 1 + 3 + 3.
      ASSERT_TRUE(testing::eventually([&] { return engine.requests().size() == 10; }));
      EXPECT_EQ(exec_command(engine.requests(), 7), (std::vector<std::string>{"rm", "-rf", "--", staging}));
    } else {
      // Three requests for mkdir, one for the archive and three for the script make 7, with none
      // for a removal.
      EXPECT_EQ(engine.requests().size(), 7u);
    }
  }
}

}  // namespace
}  // namespace pemrow::files
