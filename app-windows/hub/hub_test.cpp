// The hub's publication and state rules, with a recording event sink in place of the pages, and
// the rings, line reader and wake-ups its loops rely on.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "app-windows/hub/hub.h"
#include "app-windows/hub/watch_line_reader.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

// The sink can be called while the hub holds its lock, so the recorder guards its list with a lock
// of its own and calls nothing on the hub.
struct Recorder {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
  // The callback keeps a plain pointer to this recorder, so the recorder has to outlive the hub
  // that emits into it.
  EmitEvent sink() {
    return [this](const std::string& name, const std::string& payload) {
      std::lock_guard guard(lock);
      events.emplace_back(name, payload);
    };
  }
  // Drains the list: each call returns only the events since the previous call, in the order they
  // were sent.
  std::vector<std::string> names() {
    std::lock_guard guard(lock);
    std::vector<std::string> out;
    for (auto& [name, text] : events) out.push_back(name);
    events.clear();
    return out;
  }
};

// The state word must be one the JSON reader knows, because the result is dereferenced unchecked.
// An empty project sets no label at all.
ContainerModel container(const std::string& id, const std::string& state, const std::string& project = "") {
  ContainerSummary s;
  s.id = id;
  s.names = {"/" + id};
  s.state = *json::read_value<ContainerState>(state);
  if (!project.empty()) s.labels["com.docker.compose.project"] = project;
  return container_from_summary(s);
}

// A repeated id keeps the last model given.
ContainerMap map_of(std::initializer_list<ContainerModel> models) {
  ContainerMap map;
  for (const auto& m : models) map.insert_or_assign(m.id, m);
  return map;
}

VmState running() {
  VmState v;
  v.state = Phase::running;
  v.live = true;
  v.api_ready = true;
  return v;
}

class HubTest : public ::testing::Test {
 protected:
  Recorder recorder;
  // Declared after the recorder, so this reference to the hub is dropped before the recorder goes.
  std::shared_ptr<Hub> hub = std::make_shared<Hub>(recorder.sink(), "/tmp/pemrow-hub-test", runtime::executor());
};

// The first publication has nothing to compare with and sends all seven parts; the second finds
// every text equal and sends none.
TEST_F(HubTest, PublishesOnlyPartsWhoseTextChanged) {
  hub->publish();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"vm", "containers", "sidebar", "listArea", "inspector", "panel", "banner"}));
  hub->publish();
  EXPECT_TRUE(recorder.names().empty());
  hub->set_vm_state(running());
  auto names = recorder.names();
  EXPECT_EQ(names.front(), "vm");
  ContainerMap six;
  // Six rows, one more than the tray panel shows before it is expanded.
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) six.insert_or_assign(id, container(id, "running"));
  hub->set_containers(six);
  names = recorder.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "containers"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "sidebar"), names.end());
  hub->set_panel_expanded(true);  // the sixth row appears: only the panel changes
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"panel"});
}

// The panel is the part left out of the snapshot; it has a reader of its own.
TEST_F(HubTest, SnapshotHasSixPartsInFixedOrder) {
  std::string text = hub->snapshot();
  // The ordered type keeps the keys as written; plain nlohmann::json would sort them and hide a
  // wrong order.
  auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"vm", "containers", "sidebar", "listArea", "inspector", "banner"}));
  // Before a list has arrived the part is null, which differs from an empty list.
  EXPECT_TRUE(parsed["containers"].is_null());
  EXPECT_TRUE(parsed["sidebar"]["containers"].is_null());
  EXPECT_EQ(parsed["listArea"]["kind"].is_string(), true);
  hub->publish();
  // Taking a snapshot emits nothing, so the first publication fills events 0 to 6 and index 5 is
  // the panel.
  EXPECT_EQ(json::write_compact(hub->panel_snapshot()), recorder.events[5].second);
}

TEST_F(HubTest, SelectionFollowsTheList) {
  hub->set_vm_state(running());
  hub->set_containers(map_of({container("a", "running"), container("b", "exited")}));
  hub->set_selection("a");
  auto inspector = nlohmann::json::parse(hub->snapshot())["inspector"];
  ASSERT_TRUE(inspector.is_object());
  EXPECT_EQ(inspector["id"], "a");
  EXPECT_EQ(inspector["overview"]["cards"].size(), 11u);

  // The inspect document is kept only for the id selected when it arrived.
  hub->set_inspect(nlohmann::json::parse(R"({"Config":{"Env":["A=1"]}})"), "b");
  // Card 8 shows the environment. The document came for b while a is selected, so the card still
  // has its dash.
  auto env = nlohmann::json::parse(hub->snapshot())["inspector"]["overview"]["cards"][8];
  EXPECT_EQ(env["value"], "\u2014");
  hub->set_inspect(nlohmann::json::parse(R"({"Config":{"Env":["A=1"]}})"), "a");
  env = nlohmann::json::parse(hub->snapshot())["inspector"]["overview"]["cards"][8];
  // The variable's name stays readable, while eight bullets replace the one-character value.
  EXPECT_EQ(env["value"], "A=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

  // Selecting an id that is not listed keeps it until a list without it arrives.
  hub->set_selection("zzz");
  EXPECT_EQ(hub->selection(), "zzz");
  EXPECT_TRUE(nlohmann::json::parse(hub->snapshot())["inspector"].is_null());
  // Unlike the selection itself, an arriving list is checked against the selected id: zzz is not
  // in it, so the selection is dropped.
  hub->set_containers(map_of({container("a", "running")}));
  EXPECT_FALSE(hub->selection());

  // Clearing the list (engine not usable) keeps the selection.
  hub->set_selection("a");
  hub->clear_containers();
  EXPECT_EQ(hub->selection(), "a");
  EXPECT_TRUE(hub->stoppable_container_ids().empty());
  EXPECT_TRUE(hub->project_names().empty());
}

TEST_F(HubTest, ReadersAndSettings) {
  hub->set_containers(map_of({container("a", "running", "p"), container("b", "paused", "p"), container("c", "restarting"),
                              container("d", "exited", "q")}));
  // Paused and restarting containers count as stoppable too; only the exited d is left out.
  EXPECT_EQ(hub->stoppable_container_ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(hub->project_container_ids("p"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(hub->project_names(), (std::vector<std::string>{"p", "q"}));
  hub->toggle_group("p");
  hub->toggle_group("p");
  // Two toggles cancel out, so the collapse starts from the initial state. Both projects are
  // passed, so the first group ends collapsed whichever it is.
  hub->collapse_all_groups(hub->project_names());
  auto groups = nlohmann::json::parse(hub->snapshot())["containers"]["groups"];
  EXPECT_EQ(groups[0]["collapsed"], true);
  hub->expand_all_groups();
  groups = nlohmann::json::parse(hub->snapshot())["containers"]["groups"];
  EXPECT_EQ(groups[0]["collapsed"], false);
}

TEST_F(HubTest, StatsTicksFeedRingsAndHistory) {
  hub->set_vm_state(running());
  hub->set_containers(map_of({container("a", "running"), container("b", "running")}));
  hub->set_selection("a");
  // Container b deliberately lacks CPU and NetTxRate, to show how a missing reading enters the
  // sums.
  auto tick = json::read_text<StatsTick>(R"({"System":{"CPUs":0,"CPU":40,"Memory":{"Total":1,"Available":1,"Used":1}},
      "Containers":[{"Id":"a","CPU":10,"Memory":100000000,"NetRxRate":1,"NetTxRate":2},{"Id":"b","Memory":5,"NetRxRate":1}]})");
  ASSERT_TRUE(tick) << tick.error().text;
  hub->apply_stats_tick(*tick);
  auto panel = hub->panel_snapshot();
  EXPECT_EQ(panel["tiles"][0]["ring"]["samples"][0], 40.0);  // CPUs 0 divides by 1
  EXPECT_TRUE(panel["tiles"][2]["ring"]["samples"][0].is_null());  // b lacks NetTxRate
  // The memory tile adds up the containers: 100000000 + 5.
  EXPECT_EQ(panel["tiles"][1]["ring"]["samples"][0], 100000005.0);
  auto stats = nlohmann::json::parse(hub->snapshot())["inspector"]["stats"]["charts"];
  EXPECT_EQ(stats[1]["ring"]["scale_max"], 1.15 * 100000000.0);
  // The inspector's network chart takes the selected container alone: 1 received + 2 sent.
  EXPECT_EQ(stats[2]["ring"]["samples"][0], 3.0);

  // Another selection starts its rings empty; a tick without it leaves them.
  hub->set_selection("b");
  stats = nlohmann::json::parse(hub->snapshot())["inspector"]["stats"]["charts"];
  EXPECT_TRUE(stats[0]["ring"]["samples"].empty());
  // With no samples the CPU chart falls back to its smallest scale.
  EXPECT_EQ(stats[0]["ring"]["scale_max"], 5.0);
  auto empty_tick = json::read_text<StatsTick>(R"({"System":{"Memory":{"Total":1,"Available":1,"Used":1}}})");
  hub->apply_stats_tick(*empty_tick);
  panel = hub->panel_snapshot();
  // No containers in the tick gives a sum of 0, not a gap; a gap stands for a reading that is
  // missing from a listed container.
  EXPECT_EQ(panel["tiles"][1]["ring"]["samples"][1], 0.0);
  EXPECT_EQ(panel["tiles"][2]["ring"]["samples"][1], 0.0);
}

// Pushing 0 to 60 makes 61 samples, so the 0 falls out and 1 is first. The peak of 60 stays far
// below the floor of 64000, which therefore sets the scale.
TEST(SampleRing, KeepsTheLastSixtyAndAPeakThatOnlyGrows) {
  SampleRing ring(64000.0);
  for (int i = 0; i < 61; ++i) ring.push(i);
  Ring view = ring.view();
  ASSERT_EQ(view.samples.size(), 60u);
  EXPECT_EQ(view.samples.front(), 1.0);
  EXPECT_EQ(view.scale_max, 64000.0);
  ring.push(100000.0);
  ring.push(std::nullopt);
  ring.push(1.0);
  // The later, smaller sample does not lower the scale. The last three pushes sit at 57 to 59, so
  // the gap is at 58.
  EXPECT_EQ(ring.view().scale_max, 1.15 * 100000.0);
  EXPECT_FALSE(ring.view().samples[58]);
}

TEST(WatchLineReader, SplitsLinesAndRefusesBadOnes) {
  WatchLineReader r;
  r.feed("{\"a\":1}\r\n\n{\"b\"");
  // The outer layer tells a refused line, the inner one whether a whole line is there yet. The
  // carriage return is stripped, and an empty line is returned rather than skipped.
  EXPECT_EQ(**r.next(), "{\"a\":1}");
  EXPECT_EQ(**r.next(), "");
  EXPECT_FALSE(*r.next());
  r.feed(":2}");
  // The stream's end completes a last line that has no newline.
  EXPECT_EQ(**r.finish(), "{\"b\":2}");

  WatchLineReader bad;
  // These bytes are not valid UTF-8.
  bad.feed("\xff\xfe\n");
  EXPECT_FALSE(bad.next());

  WatchLineReader huge;
  // One byte over the limit is refused even though no newline has come, so an endless line cannot
  // grow the buffer.
  huge.feed(std::string(WatchLineReader::max_line + 1, 'x'));
  EXPECT_FALSE(huge.next());
}

TEST(Wake, NotifyKeepsOnePermitAndWatchWakesOnlyOnChange) {
  Notify notify(runtime::executor());
  notify.notify();
  notify.notify();
  Watch<bool> ready(false);
  // Both objects come in as reference parameters, which the coroutine's frame keeps; captures
  // would live in the lambda object instead.
  auto outcome = runtime::block_on([](Notify& n, Watch<bool>& w) -> Task<int> {
    using namespace boost::asio::experimental::awaitable_operators;
    co_await n.wait();  // the stored permit
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 50ms);
    auto second = co_await (n.wait() || timer.async_wait(boost::asio::use_awaitable));
    uint64_t seen = 0;
    // Takes the current version, so that the wait below can end only on a later send.
    w.read(seen);
    w.send_if_changed(false);  // unchanged: no wake
    boost::asio::steady_timer timer2(co_await boost::asio::this_coro::executor, 50ms);
    auto third = co_await (w.changed(seen) || timer2.async_wait(boost::asio::use_awaitable));
    // Sent before anyone waits: the version already differs from the one seen, so the next wait
    // returns at once.
    w.send_if_changed(true);
    co_await w.changed(seen);
    co_return static_cast<int>(second.index() * 10 + third.index());
  }(notify, ready));
  // Index 1 means the timer won, so 1 * 10 + 1. A second stored permit would give 1, and a wake on
  // the unchanged value 10.
  EXPECT_EQ(outcome, 11);  // both timed out: one permit only, and no wake without a change
}

}  // namespace
}  // namespace pemrow
