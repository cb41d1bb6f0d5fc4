// A real engine for the pages' end-to-end test: Podman on a socket of the test's choice, with a
// Compose-labelled project of two containers (one publishing a port) and one container outside any
// project. Given "registry" as a third argument it first starts an image registry on loopback,
// holding a busybox image as e2e/busybox:1, which the engine pulls from over plain HTTP. It prints
// "ready" once the containers run, then answers lines on its standard input:
//   state NAME   -> the container's state as the engine reports it
//   pause NAME, unpause NAME -> "ok" once the engine did it
//   tmpfile      -> "ok" once `loose` holds /tmp/pemrow-e2e.bin: bytes 0 to 255, then "pemrow\n"
//   hex PATH     -> the bytes of the file PATH in `loose` in hexadecimal, or "error: ..."
//   write NAME PATH TEXT -> "ok" once the container NAME wrote TEXT and a line end to PATH
//   registry     -> the registry's "127.0.0.1:PORT", or "error: no registry"
//   idle NAME    -> "ok" once a container NAME runs that only waits, outside any project
//   execs NAME   -> how many exec sessions the engine holds for the container NAME
// and removes everything when its standard input closes.
//   pages_engine <socket> <free host port for the web service> [registry]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/engine_fixture/engine.h"
#include "tests/registry_fixture/registry.h"

using pemrow::testing::Engine;
using pemrow::testing::LoopbackRegistry;

namespace {

bool run(const Engine& engine, const std::vector<std::string>& args) {
  auto out = engine.podman(args);
  if (!out) std::cerr << "pages_engine: podman: " << out.error().text << std::endl;
  return out.has_value();
}

std::vector<std::string> compose(const std::string& project, const std::string& service) {
  return {"--label", "com.docker.compose.project=" + project, "--label", "com.docker.compose.service=" + service,
          "--label", "com.docker.compose.project.working_dir=/srv/" + project};
}

// The registry with its image, and the engine's registry configuration beside the socket naming it
// insecure: Podman pulls over plain HTTP only from registries listed so. The engine started after
// this reads the file (through the variable its children inherit).
std::unique_ptr<LoopbackRegistry> start_registry(const std::filesystem::path& socket) {
  auto registry = LoopbackRegistry::start();
  if (!registry) {
    std::cerr << "pages_engine: " << registry.error().text << std::endl;
    return nullptr;
  }
  if (auto pushed = (*registry)->push_busybox("e2e/busybox", "1"); !pushed) {
    std::cerr << "pages_engine: " << pushed.error().text << std::endl;
    return nullptr;
  }
  auto conf = socket.parent_path() / "registries.conf";
  std::ofstream(conf) << "[[registry]]\nlocation = \"" << (*registry)->host() << "\"\ninsecure = true\n";
  ::setenv("CONTAINERS_REGISTRIES_CONF", conf.c_str(), 1);
  return std::move(*registry);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "registry")) {
    std::fputs("usage: pages_engine <socket> <port> [registry]\n", stderr);
    return 2;
  }
  std::unique_ptr<LoopbackRegistry> registry;
  if (argc == 4 && !(registry = start_registry(argv[1]))) return 1;
  auto engine = Engine::start_on_socket(argv[1]);
  if (!engine) {
    std::cerr << "pages_engine: " << engine.error().text << std::endl;
    return 1;
  }
  const Engine& e = **engine;
  auto detached = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"run", "-d", "--name", name};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {Engine::image, "sh", "-c", "while true; do sleep 1; done"});
    return run(e, args);
  };
  auto web = compose("shop", "web");
  web.insert(web.end(), {"-p", std::string("127.0.0.1:") + argv[2] + ":80"});
  if (!detached("shop-web-1", web) || !detached("shop-db-1", compose("shop", "db")) || !detached("loose", {})) return 1;
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("state ", 0) == 0) {
      auto out = e.podman({"inspect", "--format", "{{.State.Status}}", line.substr(6)});
      std::cout << (out ? *out : "error: " + out.error().text);
      if (!out || out->empty() || out->back() != '\n') std::cout << '\n';
      std::cout.flush();
    } else if (line == "printer") {
      // A container that prints a numbered line five times a second, every fifth one also on stderr.
      bool done = run(e, {"run", "-d", "--name", "printer", Engine::image, "sh", "-c",
                          "i=0; while :; do i=$((i+1)); echo \"line $i\"; [ $((i%5)) -eq 0 ] && echo \"warn $i\" >&2; "
                          "usleep 200000; done"});
      std::cout << (done ? "ok" : "error") << std::endl;
    } else if (line == "tmpfile") {
      // Every byte value, so that a download that changes any byte shows it.
      bool done = run(e, {"exec", "loose", "sh", "-c",
                          "i=0; while [ $i -lt 256 ]; do printf \"\\\\$(printf %o $i)\"; i=$((i+1)); done "
                          "> /tmp/pemrow-e2e.bin; echo pemrow >> /tmp/pemrow-e2e.bin"});
      std::cout << (done ? "ok" : "error") << std::endl;
    } else if (line.rfind("hex ", 0) == 0) {
      auto out = e.podman({"exec", "loose", "cat", line.substr(4)});
      if (!out) {
        std::cout << "error: " << out.error().text << std::endl;
      } else {
        static constexpr char digits[] = "0123456789abcdef";
        for (unsigned char c : *out) std::cout << digits[c >> 4] << digits[c & 15];
        std::cout << std::endl;
      }
    } else if (line.rfind("write ", 0) == 0) {
      std::istringstream words(line.substr(6));
      std::string name, path, text;
      words >> name >> path;
      std::getline(words >> std::ws, text);
      bool done = run(e, {"exec", name, "sh", "-c", "printf '%s\\n' \"$2\" > \"$1\"", "sh", path, text});
      std::cout << (done ? "ok" : "error") << std::endl;
    } else if (line.rfind("idle ", 0) == 0) {
      std::cout << (detached(line.substr(5), {}) ? "ok" : "error") << std::endl;
    } else if (line.rfind("execs ", 0) == 0) {
      auto out = e.podman({"inspect", "--format", "{{len .ExecIDs}}", line.substr(6)});
      std::cout << (out ? *out : "error: " + out.error().text);
      if (!out || out->empty() || out->back() != '\n') std::cout << '\n';
      std::cout.flush();
    } else if (line == "registry") {
      std::cout << (registry ? registry->host() : "error: no registry") << std::endl;
    } else if (line.rfind("pause ", 0) == 0 || line.rfind("unpause ", 0) == 0) {
      auto space = line.find(' ');
      bool done = run(e, {line.substr(0, space), line.substr(space + 1)});
      std::cout << (done ? "ok" : "error") << std::endl;
    }
  }
  return 0;
}
