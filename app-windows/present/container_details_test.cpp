// The inspector: its header, cards and charts for stopped and running containers.

#include "app-windows/present/container_details.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/model/container_fixtures.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

// Looks a card up by using its kind as an index, which also checks the order of the cards; at()
// throws if the list is too short. The result refers into the vector, so a card taken from a
// temporary list must be copied or used within the same statement.
const InspectorCardVM& card(const std::vector<InspectorCardVM>& cards, CardKind kind) {
  return cards.at(static_cast<size_t>(kind));
}

TEST(Inspector, StoppedContainer) {
  ContainerModel m = container("s", "db", "exited");
  InspectorHeaderVM h = present_inspector_header(m);
  EXPECT_EQ(h.buttons[0].action, "container.start");
  EXPECT_TRUE(h.buttons[0].enabled);
  EXPECT_EQ(h.buttons[1].action, "container.kill");
  EXPECT_FALSE(h.buttons[1].enabled);
  EXPECT_TRUE(h.open.empty());
  // Neither an inspect document nor a reading is given, so the expectations below show the
  // fallback of each card that depends on them.
  auto cards = present_inspector_cards(m, nullptr, nullptr, 0, now);
  ASSERT_EQ(cards.size(), 11u);
  EXPECT_EQ(card(cards, CardKind::health).value, "\u2014");
  EXPECT_EQ(card(cards, CardKind::ports).value, "No published ports while stopped");
  EXPECT_EQ(card(cards, CardKind::usage).value, "\u2014% CPU");
  EXPECT_EQ(card(cards, CardKind::usage).detail, "\u2014");
  EXPECT_EQ(card(cards, CardKind::environment).value, "\u2014");
  EXPECT_EQ(card(cards, CardKind::restart).value, "\u2014");
  // Not even an empty detail may be set, since an absent one is a different state.
  EXPECT_FALSE(card(cards, CardKind::health).detail);

  // Every card writes all seventeen members; one without ports has "chips":null.
  auto text = json::write_compact(json::to_value(card(cards, CardKind::identity)));
  EXPECT_NE(text.find("\"chips\":null"), std::string::npos);
  EXPECT_EQ(json::to_value(card(cards, CardKind::identity)).size(), 17u);
}

// Five ports are published, two more than the ports card turns into chips.
TEST(Inspector, RunningWithPortsAndHealth) {
  ContainerModel m = container("r", "web", "running", R"("Health":{"Status":"starting"},"Ports":[
      {"PrivatePort":3000,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":1,"PublicPort":1,"Type":"tcp"},
      {"PrivatePort":2,"PublicPort":2,"Type":"tcp"},{"PrivatePort":3,"PublicPort":3,"Type":"tcp"},
      {"PrivatePort":4,"PublicPort":4,"Type":"tcp"}])");
  // Only the first port yields a link, although five are published.
  EXPECT_EQ(present_inspector_header(m).open, std::vector<std::string>{"http://localhost:8080"});
  // The document holds nothing but the streak; the "starting" status comes from the model. With a
  // streak of 0, that status selects the waiting text.
  auto inspect = nlohmann::json::parse(R"({"State":{"Health":{"FailingStreak":0}}})");
  auto cards = present_inspector_cards(m, &inspect, nullptr, 3, now);
  const auto& ports = card(cards, CardKind::ports);
  EXPECT_EQ(ports.chips->size(), 3u);
  EXPECT_EQ(ports.more, 2u);
  EXPECT_EQ(ports.detail, "+2 more");
  EXPECT_EQ(ports.copy, "localhost:8080");
  EXPECT_EQ(card(cards, CardKind::health).detail, "Waiting for the first check");
  EXPECT_EQ(card(cards, CardKind::health).role, StateRole::partial);
  EXPECT_EQ(card(cards, CardKind::usage).samples, 3u);
  // The same model with a streak of 2 shows that the number of failures replaces the waiting text.
  inspect = nlohmann::json::parse(R"({"State":{"Health":{"FailingStreak":2}}})");
  EXPECT_EQ(card(present_inspector_cards(m, &inspect, nullptr, 0, now), CardKind::health).detail, "Failed 2 checks in a row");
}

TEST(Inspector, ImageRestartEnvironmentMounts) {
  // The id has 64 hex digits after its prefix, so it must be cut to 12 and end in an ellipsis.
  ContainerModel m = container("x", "x", "running", R"("ImageID":"sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")");
  // Builds the cards anew for each document and returns the restart text by value, because the
  // list it comes from ends with the statement.
  auto policy = [&](const char* host_config) {
    auto doc = nlohmann::json::parse(host_config);
    return card(present_inspector_cards(m, &doc, nullptr, 0, now), CardKind::restart).value;
  };
  EXPECT_EQ(card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::image).detail, "sha256:0123456789ab\u2026");
  // An id that is short and has no prefix gains the prefix but no ellipsis.
  m.image_id = "abcde";
  EXPECT_EQ(card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::image).detail, "sha256:abcde");
  // Zero retries set no limit and leave the name bare; the next line shows that a positive number
  // is appended.
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":0}}})"), "on-failure");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":3}}})"), "on-failure:3");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"no"}}})"), "Never");
  EXPECT_EQ(policy(R"({"HostConfig":{"RestartPolicy":{"Name":"always"}}})"), "always");
  // A document without any policy differs from no document at all, which gives a dash in the
  // stopped-container test.
  EXPECT_EQ(policy(R"({})"), "Never");

  // Covers three kinds of entry: a name with a value, which is masked, a bare name, which is kept,
  // and a number, which is skipped.
  auto env = nlohmann::json::parse(R"({"Config":{"Env":["PATH=/usr/bin","DEBUG",5]}})");
  // Declared as a value, not a reference, so the card outlives the temporary list.
  const auto environment = card(present_inspector_cards(m, &env, nullptr, 0, now), CardKind::environment);
  EXPECT_EQ(*environment.lines, (std::vector<std::string>{"PATH=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", "DEBUG"}));
  EXPECT_EQ(environment.recreate, true);

  std::vector<Mount> mounts(3);
  mounts[0].type = "bind";
  mounts[0].source = "/home/ann/shop/data";
  mounts[0].destination = "/data";
  // Copied before rw is set, so the first two rows differ in nothing but the "(ro)" suffix.
  mounts[1] = mounts[0];
  mounts[1].rw = false;
  mounts[2].type = "volume";
  // No source is given, so the row must take the volume's name.
  mounts[2].name = "pgdata";
  mounts[2].destination = "/var/lib/postgresql";
  EXPECT_EQ(present_mount_rows(mounts, std::string("/home/ann/shop")),
            (std::vector<std::string>{"/data \u2192 ./data", "/data \u2192 ./data (ro)", "/var/lib/postgresql \u2192 pgdata"}));
}

TEST(Inspector, ComposeCommandRunsOnlyItself) {
  // Plain words stay unquoted, so the usual command remains easy to read.
  EXPECT_EQ(compose_up_command("shop", "web"), "docker compose -p shop up -d web");
  // A label may hold anything; pasted into a shell, the command must run nothing else.
  EXPECT_EQ(compose_up_command("x; rm -rf ~", "a'b"), R"(docker compose -p 'x; rm -rf ~' up -d 'a'\''b')");
  // The same rule is checked through the card: within single quotes $(id) is plain text and is not
  // run. The command names the service "web", not the container "shop-web-1".
  ContainerModel m = container("c", "shop-web-1", "running", compose("shop$(id)", "web"));
  auto env = card(present_inspector_cards(m, nullptr, nullptr, 0, now), CardKind::environment);
  EXPECT_EQ(env.command, "docker compose -p 'shop$(id)' up -d web");
  EXPECT_EQ(env.recreate, false);
}

TEST(Inspector, Stats) {
  ContainerModel m = container("c", "c", "running");
  StatsHistory h = stats_history_new();
  // With a history that holds no reading, all four charts still exist and carry dashes.
  StatsVM empty = present_inspector_stats(m, h);
  ASSERT_EQ(empty.charts.size(), 4u);
  EXPECT_EQ(empty.charts[0].text, "\u2014%");
  EXPECT_EQ(empty.charts[2].text, "\u2014");
  EXPECT_FALSE(empty.charts[1].detail);
  ContainerStats s = stats("c", 5.0, 1024);
  // The fixture supplies 1024 bytes in use; the limit of 2048 is what appears as "of 2 KB" in the
  // memory detail.
  s.memory_limit = 2048;
  s.net_rx_rate = 4096;
  s.net_tx_rate = 2048;
  stats_history_push(h, s);
  StatsVM full = present_inspector_stats(m, h);
  EXPECT_EQ(full.charts[1].detail, "of 2 KB");
  EXPECT_EQ(full.charts[2].detail, "\u2193 " + i18n::format_rate(4096) + "  \u2191 " + i18n::format_rate(2048));
  // The reading has network rates but no block rates, so this chart keeps its dash while the
  // network chart is filled.
  EXPECT_EQ(full.charts[3].text, "\u2014");
  // Pins the order of the keys in the written text, not just their presence.
  EXPECT_TRUE(json::write_compact(json::to_value(full)).starts_with(R"({"charts":[{"detail":)"));
}

}  // namespace
}  // namespace pemrow
