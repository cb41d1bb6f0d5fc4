// The statistics loop against a scripted stream, on a loop of the test's own thread, while a
// window opens or closes beside another one between every two turns.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/hub/stats_stream.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

// Machine CPU readings 0, 1, ... as one streamed reply that stays open after them.
testing::ScriptedReply ticks(int count) {
  std::string lines;
  for (int cpu = 0; cpu < count; ++cpu)
    lines += R"({"System":{"CPUs":1,"CPU":)" + std::to_string(cpu) + R"(,"Memory":{"Total":1,"Available":1,"Used":1}}})" "\n";
  testing::ScriptedReply reply{
      .chunks = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", testing::http_chunk(lines), "0\r\n\r\n"}};
  reply.hold_before = 2;
  return reply;
}

std::vector<double> cpu_samples(Hub& hub) {
  nlohmann::json panel = hub.panel_snapshot();
  std::vector<double> samples;
  for (const auto& sample : panel["tiles"][0]["ring"]["samples"]) samples.push_back(sample.get<double>());
  return samples;
}

// Each window that opens or closes while another stays sends `viewing` again; no tick may be lost
// to such a change, whichever turn it comes in.
TEST(StatsStream, NoTickIsLostWhileWindowsComeAndGo) {
  constexpr int count = 40;
  testing::TestEnv env;
  std::shared_ptr<Hub> hub;  // outlives the loop, whose suspended statistics task refers to it
  boost::asio::io_context io;
  hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", io.get_executor());
  testing::FakePipeServer server(hub->docker_pipe(), {ticks(count)});
  VmState running;
  running.state = Phase::running;
  running.live = true;
  running.api_ready = true;
  hub->set_vm_state(running);
  hub->set_containers({});  // the tray panel shows the machine tiles once the list is in
  hub->viewing.send(true);
  boost::asio::co_spawn(io, stream_stats(hub), boost::asio::detached);

  // The budget of turns only ends a run that lost a tick; a sound one stops when all are in.
  std::vector<double> expected;
  for (int cpu = 0; cpu < count; ++cpu) expected.push_back(cpu);
  for (int turns_after_all_read = 0; cpu_samples(*hub) != expected && turns_after_all_read < 100 * count;) {
    hub->viewing.send(true);
    io.poll_one();
    if (server.holding_and_read()) ++turns_after_all_read;
  }
  EXPECT_EQ(cpu_samples(*hub), expected);
  EXPECT_TRUE(hub->following_stats);
}

}  // namespace
}  // namespace pemrow
