/*
 * Starts pemrow-supervisor on a fresh data root, brings its engine up with the pemrow commands and
 * imports a busybox image through the docker pipe. Each stage waits for the one before: the
 * control pipe must exist before the commands run, and the engine must answer a ping before the
 * import. Containers are then created from the image id taken out of the import reply. The
 * destructor stops the engine first and the supervisor after it.
 */
#include "tests/standin_fixture/standin.h"

#include <signal.h>

#include <cstdio>
#include <fstream>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/test_env/eventually.h"

namespace pemrow::testing {

namespace asio = boost::asio;

namespace {

// Sends the bytes as they are and reads until the other end closes, so the request must ask for
// `Connection: close` or the read would go on waiting. The parameters are taken by value because
// the coroutine uses them after it has been suspended.
Task<std::string> raw_exchange(std::string pipe, std::string bytes) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  // Errors land here instead of being thrown. The read normally ends with end-of-file, which
  // counts as an error although the reply is complete.
  boost::system::error_code ec;
  co_await asio::async_write(*opened.pipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  std::string reply;
  co_await asio::async_read(*opened.pipe, asio::dynamic_buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  co_return reply;
}

// Returns what the command wrote to standard output; any exit status but zero is a failure. The
// shell parses `command`, so callers quote their paths.
Result<std::string> shell_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return fail("popen " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return fail(command + " failed");
  return out;
}

}  // namespace

Result<std::unique_ptr<Standin>> Standin::start(TestEnv& env) {
  const auto bin = platform::running_program_path()->parent_path();
  // The test program's own folder comes first, so programs built beside it are found before
  // installed ones. This precedes the spawn because a child's environment is fixed when it starts.
  env.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  std::unique_ptr<Standin> s(new Standin());
  s->root_ = env.dir() / "root";
  std::filesystem::create_directories(s->root_ / "logs");
  auto child = platform::spawn_child(
      {.program = bin / "pemrow-supervisor", .args = {"--root", s->root_.string()}, .log_to = s->root_ / "logs" / "host.log"});
  if (!child) return fail(child.error());
  s->supervisor_ = std::move(*child);
  s->docker_ = pipes::pipe_path(s->root_, pipes::docker_pipe);
  const auto control = pipes::pipe_path(s->root_, pipes::control_pipe);
  // An existing socket file shows that the supervisor has got as far as listening, not that an
  // engine runs; the ping further down checks that.
  if (!eventually([&] {
        auto socket = platform::pipe_socket_path(control, false);
        return socket && std::filesystem::exists(*socket);
      })) {
    return fail("the supervisor never listened: " + s->log());
  }
  for (std::vector<std::string> args : {std::vector<std::string>{"init"}, std::vector<std::string>{"start", "--json"}}) {
    auto ran = runtime::block_on(pipes::run_cli(s->root_, args));
    if (!ran) return fail(with_context("pemrow " + args[0], ran.error()));
  }
  if (!eventually([&] { return runtime::block_on(pipes::send(s->docker_, "GET", "/_ping")).has_value(); })) {
    return fail("the engine did not come up: " + s->log());
  }

  // The image: busybox with a link for every applet, and no bash.
  auto dir = env.dir() / "image";
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::copy_file("/bin/busybox", dir / "bin" / "busybox");
  auto applets = shell_output("/bin/busybox --list");
  if (!applets) return fail(applets.error());
  std::size_t at = 0;
  // Walks the list line by line: "ash\ncat\n" gives "ash" with `at` moved to 4, then "cat" with
  // `at` at 8, the size, which ends the loop. A last line without a newline is taken up to the
  // end.
  while (at < applets->size()) {
    std::size_t end = applets->find('\n', at);
    std::string name = applets->substr(at, end - at);
    at = end == std::string::npos ? applets->size() : end + 1;
    // A link named busybox would collide with the binary itself and throw. Leaving out bash keeps
    // it out of the image even where this busybox build offers it.
    if (!name.empty() && name != "busybox" && name != "bash") std::filesystem::create_symlink("busybox", dir / "bin" / name);
  }
  auto tar = shell_output("tar -C '" + dir.string() + "' -cf '" + (env.dir() / "image.tar").string() + "' .");
  if (!tar) return fail(tar.error());
  std::ifstream file(env.dir() / "image.tar", std::ios::binary);
  // The archive is held in memory whole, since its size has to stand in Content-Length ahead of
  // it.
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  std::string reply = runtime::block_on(raw_exchange(
      s->docker_, "POST /images/create?fromSrc=-&repo=localhost/term-test&tag=1 HTTP/1.1\r\nHost: localhost\r\n"
                  "Content-Type: application/x-tar\r\nContent-Length: " + std::to_string(bytes.size()) +
                      "\r\nConnection: close\r\n\r\n" + bytes));
  auto sha = reply.find("sha256:");
  if (sha == std::string::npos) return fail("import: " + reply.substr(0, 400));
  // An image id is "sha256:" and 64 hex digits, 7 + 64 = 71 characters. The search runs over the
  // raw reply, headers included.
  s->image_ = reply.substr(sha, 71);
  return s;
}

// The stop command goes out while the supervisor is still there to act on it. Waiting at the end
// reaps the process, so it no longer writes under the root when the test environment deletes it.
Standin::~Standin() {
  std::vector<std::string> stop{"stop", "--json"};
  (void)runtime::block_on(pipes::run_cli(root_, stop));
  ::kill(supervisor_.id(), SIGTERM);
  (void)supervisor_.wait();
}

// Creates and starts in two requests. When the start fails, the created container stays behind
// under its name, so a second try with that name would conflict.
Result<std::string> Standin::run(const std::string& name, const std::vector<std::string>& cmd) {
  nlohmann::json body{{"Image", image_}, {"Cmd", cmd}, {"Tty", false}};
  auto created = runtime::block_on(
      pipes::post_json<nlohmann::json>(docker_, "/containers/create?name=" + text::percent_encode(name), body));
  if (!created) return fail(created.error());
  std::string id = (*created)["Id"];
  if (auto started = post("/containers/" + id + "/start"); !started) return fail(started.error());
  return id;
}

std::string Standin::engine_pipe() const { return pipes::pipe_path(root_, "engine"); }

Status Standin::post(const std::string& target) { return runtime::block_on(pipes::send(docker_, "POST", target)); }

// Read afresh on each call; empty when the file cannot be opened.
std::string Standin::log() const {
  std::ifstream in(root_ / "logs" / "host.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pemrow::testing
