/*
 * Checks the Docker form of network and container events, the reading and matching of filters and
 * time bounds, and the event log that stores events and hands them on. Cases pass their own times
 * as plain nanosecond numbers, so no result depends on the clock. The log tests each start from an
 * empty EventLog and depend on the order of calls: a mark must be set before an engine event can
 * give way to it, and a listener hears only what is published while its Listening lives.
 */
#include "standin/events/docker_events.h"

#include <gtest/gtest.h>

#include "standin/events/event_log.h"

namespace pemrow::standin {
namespace {

// A filter case below uses the first eight digits of this id as a prefix, so the two must change
// together.
const std::string net_id = "676b8bb84ce7267dd520deca4811c8f10a53e636352f06987f42fe425acedd80";
const std::string web_id = "38d043e7ce83de0a57cb6c26068b42bb8ccbf2ab59d53d37c574f3ecccb4f950";

TEST(DockerEvents, NetworkEventsHaveDockersShape) {
  // The moment is told twice: 1797587894602715841 ns gives 1797587894 whole seconds in `time`, and
  // the full number in `timeNano`. Comparing whole objects also catches an extra or missing field,
  // whatever the order of the keys.
  auto event = network_event("connect", net_id, "shop", "bridge", web_id, 1797587894602715841);
  EXPECT_EQ(event, nlohmann::json::parse(R"({"Type":"network","Action":"connect","Actor":{"ID":")" + net_id +
                                         R"(","Attributes":{"name":"shop","type":"bridge","container":")" + web_id +
                                         R"("}},"scope":"local","time":1797587894,"timeNano":1797587894602715841})"));
  // With no container the key must be absent altogether; a null or empty value would still count
  // as contained.
  EXPECT_FALSE(network_event("create", net_id, "shop", "bridge", std::nullopt, 0)["Actor"]["Attributes"].contains("container"));
  // The whole action text is repeated in `status`, and the label `tier` sits beside `image` and
  // `name` in one flat set of attributes.
  auto health = container_event("health_status: healthy", web_id, "busybox", "web", {{"tier", "front"}}, 5);
  EXPECT_EQ(health["status"], "health_status: healthy");
  EXPECT_EQ(health["from"], "busybox");
  EXPECT_EQ(health["Actor"]["Attributes"], nlohmann::json::parse(R"({"image":"busybox","name":"web","tier":"front"})"));
}

// Each filter as a Docker engine applies it to a network connect of `web` to `shop`.
TEST(DockerEvents, FiltersAsDockerAppliesThem) {
  // One event serves all the cases. Its attributes are name=shop, type=bridge and the container's
  // id, which is why `type=bridge` passes as a label although no label was given.
  auto connect = network_event("connect", net_id, "shop", "bridge", web_id, 1);
  struct Case {
    std::string filters;
    bool included;
  } cases[] = {
      {R"({})", true},
      {R"({"type":["network"]})", true},
      {R"({"type":["container","image","volume","network"]})", true},
      {R"({"type":["container"]})", false},
      {R"({"type":{"network":true}})", true},  // the older form
      {R"({"event":["connect"]})", true},
      {R"({"event":["disconnect","create"]})", false},
      {R"({"network":["shop"]})", true},
      {R"({"network":["sh"]})", true},  // names and ids match by their beginning
      {R"({"network":["676b8bb8"]})", true},
      {R"({"network":["other"]})", false},
      // `container` names the event's actor, which for a network event is the network.
      {R"({"container":["web"]})", false},
      {R"({"container":["shop"]})", true},
      {R"({"label":["a=b"]})", false},
      {R"({"label":["type=bridge"]})", true},  // labels are looked for among the attributes
      {R"({"label":["type=bridge","name=other"]})", false},
      {R"({"image":["busybox"]})", false},
      {R"({"daemon":["x"]})", false},
      {R"({"scope":["local"]})", true},
      {R"({"scope":["swarm"]})", false},
      {R"({"type":["network"],"event":["connect"],"network":["shop"]})", true},
      {R"({"type":["network"],"event":["destroy"]})", false},
  };
  // The parse is asserted first because the optional is dereferenced on the next line; the filter
  // text is printed since the cases share these lines.
  for (const auto& c : cases) {
    auto filters = parse_event_filters(c.filters);
    ASSERT_TRUE(filters) << c.filters;
    EXPECT_EQ(event_included(*filters, connect), c.included) << c.filters;
  }
  // A health action matches by its part before the colon as well as in full, so `health_status`
  // finds the unhealthy event but `health_status: healthy` does not. An image matches without its
  // tag: `busybox` finds `busybox:1`.
  auto health = container_event("health_status: unhealthy", web_id, "busybox:1", "web", {}, 1);
  for (auto [filters, included] : {std::pair{R"({"event":["health_status"]})", true},
                                   std::pair{R"({"event":["health_status: unhealthy"]})", true},
                                   std::pair{R"({"event":["health_status: healthy"]})", false},
                                   std::pair{R"({"container":["web"]})", true},
                                   std::pair{R"({"image":["busybox"]})", true}}) {
    EXPECT_EQ(event_included(*parse_event_filters(filters), health), included) << filters;
  }
  // Malformed filters must give none and not an empty set, because an empty set lets every event
  // through, as the first case above shows.
  for (const char* bad : {"[]", R"({"type":"network"})", R"({"type":[1]})", "{"}) {
    EXPECT_FALSE(parse_event_filters(bad)) << bad;
  }
}

TEST(DockerEvents, TimesOfSinceAndUntil) {
  EXPECT_EQ(parse_event_time("1797587894"), 1797587894000000000);
  // Digits after the point are decimal places, not a count of nanoseconds: .5 is 500000000 ns,
  // while .000000001 is a single one.
  EXPECT_EQ(parse_event_time("1797587894.5"), 1797587894500000000);
  EXPECT_EQ(parse_event_time("1797587894.000000001"), 1797587894000000001);
  EXPECT_EQ(parse_event_time("2026-12-18T10:00:09.63157681Z"), 1797588009631576810);
  // 11:00:09 at +01:00 is 10:00:09 UTC, the same second as in the line above, without its
  // fraction.
  EXPECT_EQ(parse_event_time("2026-12-18T11:00:09+01:00"), 1797588009000000000);
  // Refused here are a point with no digits after it, a tenth decimal place, which is finer than a
  // nanosecond, and a date without a time.
  for (const char* bad : {"", "soon", "12.", "1.0000000001", "2026-12-18"}) EXPECT_FALSE(parse_event_time(bad)) << bad;
}

// Podman's own events of what the stand-in tells in Docker's form are left out of a stream.
TEST(DockerEvents, PodmansFormsGiveWay) {
  // The type is network but the actor is the container, and the time is 1500 ns; the marks below
  // are placed around that moment.
  auto podman_connect = nlohmann::json::parse(R"({"status":"connect","id":")" + web_id +
                                              R"(","Type":"network","Action":"connect","Actor":{"ID":")" + web_id +
                                              R"(","Attributes":{"image":"","name":"web","podId":""}},"time":1,"timeNano":1500})");
  EventLog log;
  EXPECT_FALSE(log.replaced(podman_connect));
  // The end of a running request is not known yet, so the mark first reaches 60 seconds past its
  // start, and end_mark sets the real end later.
  auto id = log.mark({"connect", web_id, 1000, 1000 + 60000000000});
  EXPECT_TRUE(log.replaced(podman_connect));  // while the request is on its way
  log.end_mark(id, 1400);
  EXPECT_FALSE(log.replaced(podman_connect));  // an event after it ended is another request's
  // A mark stays in the log after its end is set, so it can be moved again: 1400 left the event at
  // 1500 outside, 2000 takes it in.
  log.end_mark(id, 2000);
  EXPECT_TRUE(log.replaced(podman_connect));
  // Same container and same moment, but the mark is for a connect, so the action alone keeps this
  // event in the stream.
  auto disconnect = podman_connect;
  disconnect["Action"] = "disconnect";
  EXPECT_FALSE(log.replaced(disconnect));
  // The stand-in's own form is never taken for Podman's.
  EXPECT_FALSE(log.replaced(network_event("connect", web_id, "shop", "bridge", web_id, 1500)));

  auto podman_health = nlohmann::json::parse(R"({"Type":"container","Action":"health_status","Actor":{"ID":"x"}})");
  EXPECT_TRUE(log.replaced(podman_health));
  podman_health["Action"] = "health_status: healthy";
  EXPECT_FALSE(log.replaced(podman_health));
}

TEST(DockerEvents, TheLogKeepsTheLastEventsAndTellsListeners) {
  EventLog log;
  std::vector<std::int64_t> heard;
  {
    // The inner block ends the listening, because the destructor of Listening removes the
    // listener; event 301 is therefore published unheard.
    auto listening = log.listen([&](const nlohmann::json& event) { heard.push_back(event_time_ns(event)); });
    for (std::int64_t t = 1; t <= 300; ++t) log.publish(network_event("create", net_id, "n", "bridge", std::nullopt, t));
  }
  log.publish(network_event("create", net_id, "n", "bridge", std::nullopt, 301));
  EXPECT_EQ(heard.size(), 300u);  // not after the listening ended
  auto kept = log.kept(0, std::nullopt);
  ASSERT_EQ(kept.size(), 256u);
  // Of 301 events the last 256 remain, so the oldest kept is 301 - 256 + 1 = 46.
  EXPECT_EQ(event_time_ns(kept.front()), 46);
  auto window = log.kept(100, 102);
  ASSERT_EQ(window.size(), 3u);
  EXPECT_EQ(event_time_ns(window.back()), 102);
}

}  // namespace
}  // namespace pemrow::standin
