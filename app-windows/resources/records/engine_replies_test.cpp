// The records against what a real engine sends: containers in several states, a volume, a network
// and an image are made with the engine's own command line, then every list reply is read.
// With PEMROW_CAPTURE_DIR set, the reply bodies are also written there (the unit tier's fixtures
// in testdata/ were captured so).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/resource_container.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

using runtime::block_on;

// A loopback port nobody holds now, for the published port: a fixed one clashes with whatever
// else runs on the machine.
std::uint16_t free_loopback_port() {
  // No port is set on the zeroed address, so bind gets port 0 and the kernel picks an unused one.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // getsockname overwrites the address with the port bind was given, so the port is known only
  // when both calls succeed.
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  // The socket is closed by now, which lets the engine bind the port itself. sin_port is in
  // network byte order and has to be converted; 18431 is the fallback when no port could be had.
  return bound ? ntohs(address.sin_port) : 18431;
}

// One engine and one set of objects serve the whole suite: SetUpTestSuite makes them once, and the
// tests only read them, so the tests can run in any order.
class EngineReplies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::TestEnv();
    // The pipe's path lies under the environment's directory, so env_ has to exist first.
    docker_ = new std::string(pipes::pipe_path(env_->dir() / "root", pipes::docker_pipe));
    auto engine = testing::Engine::start_on_pipe(*docker_);
    ASSERT_TRUE(engine) << engine.error().text;
    // The raw pointer takes over ownership here, and TearDownTestSuite deletes it.
    engine_ = engine->release();
    port_ = free_loopback_port();
    // The start of the events window, in Unix seconds, taken before the first object is made. The
    // cast drops the fraction and one more second is taken off: at 1000.7 this gives 999, so the
    // later start of rec-running falls inside the window.
    since_ = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() - 1);
    // The network and the volume come first because rec-running is created on them. The three
    // containers end in three states: one is started and sleeps, one has run and exited with 3,
    // one is created and not started.
    const std::vector<std::vector<std::string>> steps = {
        {"network", "create", "--label", "team=records", "records-net"},
        {"volume", "create", "--label", "team=records", "records-vol"},
        {"create", "--name", "rec-running", "--label", "com.docker.compose.project=demo", "--label",
         "com.docker.compose.service=web", "--network", "records-net", "-p", "127.0.0.1:" + std::to_string(port_) + ":80", "--expose", "81",
         "-v", "records-vol:/data", "-v", "/tmp:/host:ro", "--health-cmd", "true", "--health-interval", "1s",
         testing::Engine::image, "sleep", "600"},
        {"start", "rec-running"},
        {"run", "--name", "rec-exited", testing::Engine::image, "sh", "-c", "exit 3"},
        {"create", "--name", "rec-created", testing::Engine::image, "true"},
    };
    for (const auto& step : steps) {
      auto done = engine_->podman(step);
      // A failure of another step ends the setup here, since ASSERT_TRUE returns from the
      // function.
      ASSERT_TRUE(done || step[0] == "run") << done.error().text;  // `run` fails with the container's exit 3
    }
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation, so the engine is gone before the environment whose
    // directory holds its pipe. After a setup that stopped early, engine_ is still null and
    // deleting it does nothing.
    delete engine_;
    delete docker_;
    delete env_;
  }

  // The reply body, read as the record type and kept for the fixtures when asked.
  template <class T>
  static Result<T> get(const std::string& target, const std::string& capture_name) {
    // A failed request, a failed body read and a body that does not read as T all come back as the
    // Result's error, so the caller's ASSERT can print the text.
    auto reply = block_on(pipes::request(*docker_, "GET", target));
    if (!reply) return fail(reply.error());
    auto body = block_on(pipes::read_body(*reply));
    if (!body) return fail(body.error());
    // Written before the body is read as T, so a reply that the record refuses is still captured.
    if (const char* dir = std::getenv("PEMROW_CAPTURE_DIR"))
      std::ofstream(std::filesystem::path(dir) / capture_name, std::ios::binary) << *body;
    return json::read_text<T>(*body);
  }

  // GoogleTest makes a new fixture object for each test, so what the suite shares has to be
  // static.
  static inline testing::TestEnv* env_ = nullptr;
  static inline std::string* docker_ = nullptr;
  static inline testing::Engine* engine_ = nullptr;
  static inline std::string since_;
  static inline std::uint16_t port_ = 0;
};

// The result points into the list, which must outlive it; null when no container shows that name.
const ContainerSummary* named(const std::vector<ContainerSummary>& list, std::string_view name) {
  for (const auto& c : list)
    if (display_name(c) == name) return &c;
  return nullptr;
}

TEST_F(EngineReplies, TheContainerListReads) {
  // Without all=1 the engine lists running containers only, and rec-exited and rec-created would
  // be missing.
  auto list = get<std::vector<ContainerSummary>>("/containers/json?all=1", "containers.json");
  ASSERT_TRUE(list) << list.error().text;
  const ContainerSummary* running = named(*list, "rec-running");
  const ContainerSummary* exited = named(*list, "rec-exited");
  const ContainerSummary* created = named(*list, "rec-created");
  ASSERT_TRUE(running && exited && created);
  EXPECT_EQ(running->state, ContainerState::running);
  EXPECT_EQ(exited->state, ContainerState::exited);
  EXPECT_EQ(created->state, ContainerState::created);
  EXPECT_EQ(running->labels.at("com.docker.compose.project"), "demo");
  EXPECT_EQ(running->image, testing::Engine::image);
  // The container also exposes port 81, so the published entry is looked up by its public port and
  // not by its position.
  auto published = std::find_if(running->ports.begin(), running->ports.end(),
                                [](const Port& p) { return p.public_port == port_; });
  ASSERT_NE(published, running->ports.end());
  EXPECT_EQ(published->private_port, 80);
  EXPECT_EQ(published->type, "tcp");
  auto volume = std::find_if(running->mounts.begin(), running->mounts.end(),
                             [](const Mount& m) { return m.type == "volume"; });
  ASSERT_NE(volume, running->mounts.end());
  EXPECT_EQ(volume->name, "records-vol");
  EXPECT_EQ(volume->destination, "/data");
  auto bind = std::find_if(running->mounts.begin(), running->mounts.end(), [](const Mount& m) { return m.type == "bind"; });
  ASSERT_NE(bind, running->mounts.end());
  // The `ro` at the end of the /tmp mount's argument has to arrive as rw false.
  EXPECT_EQ(bind->rw, false);

  // The resources pages' lenient reading of the same reply.
  auto parsed = block_on(pipes::get_json<nlohmann::json>(*docker_, "/containers/json?all=1"));
  ASSERT_TRUE(parsed && parsed->is_array());
  std::vector<ResourceContainer> items;
  for (const auto& element : *parsed)
    if (auto item = ResourceContainer::from_value(element)) items.push_back(std::move(*item));
  // An element that from_value refused was left out above, so equal sizes mean that every
  // container of the real reply was read.
  ASSERT_EQ(items.size(), parsed->size());
  // This list comes from a second request, so the container is matched by its id.
  auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == running->id; });
  ASSERT_NE(item, items.end());
  // The container has the /tmp bind as well; only the named volume may appear here.
  EXPECT_EQ(item->volumes, std::vector<std::string>{"records-vol"});
  EXPECT_EQ(item->networks, std::vector<std::string>{"records-net"});
}

TEST_F(EngineReplies, ImagesVolumesNetworksAndDiskUsageRead) {
  auto images = get<std::vector<ImageSummary>>("/images/json", "images.json");
  ASSERT_TRUE(images) << images.error().text;
  ASSERT_FALSE(images->empty());
  // Checks that the optional is there, which means RepoTags came neither missing nor null.
  EXPECT_TRUE(images->front().repo_tags);
  EXPECT_TRUE(images->front().id.starts_with("sha256:")) << images->front().id;
  EXPECT_GT(images->front().size, 0);

  auto volumes = get<VolumeList>("/volumes", "volumes.json");
  ASSERT_TRUE(volumes) << volumes.error().text;
  ASSERT_TRUE(volumes->volumes);
  auto vol = std::find_if(volumes->volumes->begin(), volumes->volumes->end(),
                          [](const Volume& v) { return v.name == "records-vol"; });
  ASSERT_NE(vol, volumes->volumes->end());
  // The label given as team=records at creation comes back split into key and value.
  EXPECT_EQ(vol->labels->at("team"), "records");
  // The record keeps the time as text, so this is where the engine's format is checked to be RFC
  // 3339.
  EXPECT_TRUE(vol->created_at && json::parse_rfc3339(*vol->created_at)) << vol->created_at.value_or("none");

  auto networks = get<std::vector<Network>>("/networks", "networks.json");
  ASSERT_TRUE(networks) << networks.error().text;
  auto net = std::find_if(networks->begin(), networks->end(), [](const Network& n) { return n.name == "records-net"; });
  ASSERT_NE(net, networks->end());
  // Each level is optional and the list may be empty; all of it is checked before front() is used
  // below.
  ASSERT_TRUE(net->ipam && net->ipam->config && !net->ipam->config->empty());
  // The engine picks a subnet no bridge on this host uses yet; the list must carry that one.
  auto subnet = engine_->podman({"network", "inspect", "records-net", "--format", "{{range .Subnets}}{{.Subnet}}{{end}}"});
  ASSERT_TRUE(subnet) << subnet.error().text;
  // The command line ends its output with a newline, so the record's subnet gets one too before
  // the two are compared.
  EXPECT_EQ(net->ipam->config->front().subnet.value_or("") + "\n", *subnet);

  // Only the reading is tested here; no figure of the report is compared.
  auto disk = get<DiskReport>("/system/df", "system-df.json");
  ASSERT_TRUE(disk) << disk.error().text;
}

TEST_F(EngineReplies, EventLinesAreJsonObjects) {
  // The strings are taken by value so that they live in the coroutine's frame across its
  // suspensions. The lambda captures nothing, so the coroutine does not depend on the closure
  // either.
  auto lines = [](std::string docker, std::string target) -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    auto stream = co_await pipes::get_stream(docker, target);
    // A stream that cannot be opened gives an empty list, which the loop below treats like a reply
    // without the start: it asks again.
    if (!stream) co_return out;
    while (auto line = co_await stream->next_line()) out.push_back(std::move(*line));
    co_return out;
  };
  // The engine writes its events log behind the calls it answers: under load the container's start
  // can be missing from a reply that comes right after it, so the window is asked again (up to a
  // deadline that only ends a hung run) until the start is in it.
  auto started = [](const std::string& line) {
    auto event = json::parse(line);
    // is_object comes first because value() throws on JSON that is not an object.
    return event && event->is_object() && event->value("Action", "") == "start" && event->value("Type", "") == "container";
  };
  std::vector<std::string> events;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    // The end of the window is what makes the engine finish the reply; without it the stream would
    // stay open for new events. One second is added because the cast rounds down: at 1000.7 the
    // window ends at 1001 and still covers the present moment.
    std::string until = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch()).count() + 1);
    std::string target = "/events?since=" + since_ + "&until=" + until;
    // Each round replaces the list, so events of overlapping windows are not collected twice.
    events = block_on(lines(*docker_, target));
    if (std::any_of(events.begin(), events.end(), started)) break;
  }
  ASSERT_FALSE(events.empty());
  std::string captured;
  bool saw_start = false;
  // The loop above may also have ended at its deadline, so the start is looked for again here,
  // while every line is checked to be a JSON object.
  for (const std::string& line : events) {
    auto event = json::parse(line);
    ASSERT_TRUE(event && event->is_object()) << line;
    saw_start = saw_start || (event->value("Action", "") == "start" && event->value("Type", "") == "container");
    captured += line + "\n";
  }
  EXPECT_TRUE(saw_start);
  if (const char* dir = std::getenv("PEMROW_CAPTURE_DIR"))
    std::ofstream(std::filesystem::path(dir) / "events.jsonl", std::ios::binary) << captured;
}

}  // namespace
}  // namespace pemrow
