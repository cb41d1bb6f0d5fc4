/*
 * Pins down how the engine's and supervisor's JSON is read into the model records, and the exact
 * failure texts when it is not. Most failure tables go through outcomes, which reads the same text
 * directly and again by way of a parsed value, since the two routes can word a failure
 * differently. The other tests check defaults, lenient enumerations, display names and the written
 * form.
 */
#include <gtest/gtest.h>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

// The outcome of reading `text` both ways: "ok" or the failure (less its position, from text).
template <class T>
std::pair<std::string, std::string> outcomes(std::string_view text) {
  // The direct reader appends its position to a failure. Cutting at the last " at line " leaves a
  // text comparable with the table, and a failure without that suffix stays whole, because rfind
  // then gives npos.
  auto from_text = json::read_text<T>(text);
  std::string t = from_text ? "ok" : from_text.error().text.substr(0, from_text.error().text.rfind(" at line "));
  auto parsed = json::parse(text);
  // Stays "unparsed" when the text is not one valid JSON document, as with "{} {}", so that no
  // value is ever read from it.
  std::string v = "unparsed";
  if (parsed) {
    auto from_value = json::read_value<T>(*parsed);
    v = from_value ? "ok" : from_value.error().text;
  }
  return {t, v};
}

TEST(ContainerSummary, EmptyFormsReadAsAnExitedContainerWithNothingKnown) {
  // A record can also be read from an array, with members taken by position. The empty array works
  // here because every member has a default.
  for (const char* text : {"{}", "[]"}) {
    auto s = json::read_text<ContainerSummary>(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, ContainerState::exited);
    EXPECT_FALSE(s->health);
    EXPECT_EQ(s->created, 0);
    EXPECT_EQ(s->pemrow.exit_code, 0);
    // Without names the display name falls back to the id, which is empty as well.
    EXPECT_EQ(display_name(*s), "");
  }
}

TEST(ContainerSummary, FailuresAndLenientStates) {
  // Each row holds the input and the result expected from either route. The routes differ for a
  // null State, and for a Pemrow array of six items: it has five members, so the direct reader
  // reports trailing characters and the value reader reports the length. An empty Health object or
  // array fails, unlike the empty summary, because Status is required. A State object with one
  // null member is accepted as another spelling of that state.
  struct Row {
    const char* text;
    const char* from_text;
    const char* from_value;
  } rows[] = {
      {R"({"State":"removing"})", "ok", "ok"},
      {R"({"State":{"paused":null}})", "ok", "ok"},
      {R"({"State":null})", "expected value", "invalid type: null, expected string or map"},
      {R"({"Health":null})", "ok", "ok"},
      {R"({"Health":{"Status":"none"}})", "ok", "ok"},
      {R"({"Health":{}})", "missing field `Status`", "missing field `Status`"},
      {R"({"Health":[]})", "invalid length 0, expected struct Health with 2 elements",
       "invalid length 0, expected struct Health with 2 elements"},
      {R"({"Created":1.5})", "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"Created":null})", "invalid type: null, expected i64", "invalid type: null, expected i64"},
      {R"({"Pemrow":null})", "invalid type: null, expected struct PemrowExt", "invalid type: null, expected struct PemrowExt"},
      {R"({"Pemrow":{"OOMKilled":null}})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {R"({"Pemrow":["a","b",0,0,false,1]})", "trailing characters", "invalid length 6, expected fewer elements in array"},
      {R"({"Ports":[{"PublicPort":70000}]})", "invalid value: integer `70000`, expected u16",
       "invalid value: integer `70000`, expected u16"},
      {R"({"Ports":[{"PublicPort":-1}]})", "invalid value: integer `-1`, expected u16",
       "invalid value: integer `-1`, expected u16"},
      {R"({"Ports":[{"PublicPort":80.5}]})", "invalid type: floating point `80.5`, expected u16",
       "invalid type: floating point `80.5`, expected u16"},
      {R"({"Ports":[{"PrivatePort":null}]})", "invalid type: null, expected u16", "invalid type: null, expected u16"},
      {R"({"Ports":[1]})", "invalid type: integer `1`, expected struct Port", "invalid type: integer `1`, expected struct Port"},
      {R"({"Labels":{"a":1}})", "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string"},
      {R"({"Names":null})", "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
  };
  for (const Row& row : rows) {
    // Names the input in any failure reported from this pass, since the table is walked by one
    // shared pair of checks.
    SCOPED_TRACE(row.text);
    auto [t, v] = outcomes<ContainerSummary>(row.text);
    EXPECT_EQ(t, row.from_text);
    EXPECT_EQ(v, row.from_value);
  }
}

// Member names and state texts are matched by exact letter case, and an unmatched one does not
// fail the read.
TEST(ContainerSummary, ReadsMembersExactlyAsNamed) {
  auto s = json::read_text<ContainerSummary>(R"({
    "id": "lower", "Names": ["/web"], "State": "Running", "Health": {"Status": "healthy", "FailingStreak": 2},
    "Ports": [{"PrivatePort": 80, "Type": "tcp"}, {"IP": "0.0.0.0", "PrivatePort": 443, "PublicPort": 8443, "Type": "tcp"}],
    "Labels": {"b": "2", "a": "1", "b": "3"},
    "Mounts": [{}, {"Type": "volume", "Name": "data", "RW": null}],
    "Pemrow": {"ExitCode": -1, "OOMKilled": true}})");
  ASSERT_TRUE(s) << s.error().text;
  // The input spells the member "id", not "Id", so it is ignored and the default stays.
  EXPECT_EQ(s->id, "");
  EXPECT_EQ(display_name(*s), "web");
  // "Running" with a capital is not a known state, so it falls to unknown rather than to the
  // default, exited.
  EXPECT_EQ(s->state, ContainerState::unknown);
  EXPECT_EQ(s->health->status, HealthStatus::healthy);
  EXPECT_EQ(s->health->failing_streak, 2);
  // This port has no PublicPort, which marks it as exposed only; published_ports skips such
  // entries.
  EXPECT_FALSE(s->ports[0].public_port);
  EXPECT_FALSE(s->ports[0].ip);
  EXPECT_EQ(*s->ports[1].public_port, 8443);
  // The label b occurs twice in the input, and the later value, 3, wins.
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}), s->labels);
  EXPECT_FALSE(s->mounts[0].type);
  // A null RW reads as absent, not as false, so this mount is not marked read-only.
  EXPECT_FALSE(s->mounts[1].rw);
  EXPECT_EQ(s->pemrow.exit_code, -1);
  EXPECT_TRUE(s->pemrow.oom_killed);
  EXPECT_FALSE(s->pemrow.started_at);
}

TEST(ContainerSummary, DisplayName) {
  // The first name is used even when stripping its slash leaves nothing: "/" gives an empty name
  // and does not fall back to the id.
  const std::pair<std::vector<std::string>, const char*> rows[] = {
      {{"/web", "/other"}, "web"}, {{"//x"}, "/x"}, {{"/"}, ""}, {{"plain"}, "plain"}};
  for (const auto& [names, expected] : rows) EXPECT_EQ(display_name({.names = names}), expected);
  EXPECT_EQ(display_name({.id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}), "0123456789ab");
  EXPECT_EQ(display_name({.id = "short"}), "short");
  // Each of these characters takes two bytes, so the twelve kept are 24 bytes; a cut at twelve
  // bytes would leave only six.
  EXPECT_EQ(display_name({.id = "ééééééééééééé"}), "éééééééééééé");
}

TEST(VmState, DefaultsAndTheValueForm) {
  // Both empty forms must read by both routes, which holds only as long as no member of VmState is
  // required.
  for (const char* text : {"{}", "[]"}) {
    auto s = json::read_text<VmState>(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, Phase::stopped);
    auto v = json::read_value<VmState>(*json::parse(text));
    ASSERT_TRUE(v);
  }
  // Members are written in byte order of their names, whatever order the struct declares them in.
  // Absent optionals are written as null instead of being left out.
  EXPECT_EQ(json::write_compact(json::to_value(VmState{})),
            R"({"api_ready":false,"applied":null,"engine_failed":null,"instance":null,"live":false,"ready_at":null,)"
            R"("reason":null,"seq":0,"state":"stopped","step":null,"version":"","warnings":[]})");
  // Members not named here keep their defaults, so the written forms below show 0 for the two
  // sizes and null for the warning's path.
  VmState full{.state = Phase::running, .warnings = {{.code = "c", .message = "m"}},
               .applied = Applied{.cpus = 2, .hash = "h"}};
  EXPECT_EQ(json::write_compact(json::to_value(full.applied)), R"({"cpus":2,"disk_gib":0,"hash":"h","memory_gib":0})");
  EXPECT_EQ(json::write_compact(json::to_value(full.warnings)), R"([{"code":"c","message":"m","path":null}])");
}

TEST(VmState, PhasesTimesAndFailures) {
  // Phases match by exact case as well: "Running" and "rebooting" both become unknown. The object
  // form with a null member counts as the plain name.
  const std::pair<const char*, Phase> phases[] = {{R"({"state":"running"})", Phase::running},
                                                   {R"({"state":"Running"})", Phase::unknown},
                                                   {R"({"state":"unknown"})", Phase::unknown},
                                                   {R"({"state":"rebooting"})", Phase::unknown},
                                                   {R"({"state":{"running":null}})", Phase::running}};
  for (auto [text, phase] : phases) {
    EXPECT_EQ(json::read_text<VmState>(text)->state, phase) << text;
    EXPECT_EQ(json::read_value<VmState>(*json::parse(text))->state, phase) << text;
  }
  auto timed = json::read_text<VmState>(R"({"ready_at":"2024-05-01T10:00:00+02:00"})");
  // 10:00 at an offset of +02:00 is 08:00 in UTC. The offset itself is not kept, so reading and
  // writing back changes the text but not the instant.
  EXPECT_EQ(json::format_rfc3339(*timed->ready_at), "2024-05-01T08:00:00Z");
  EXPECT_EQ(json::to_value(*timed)["ready_at"], "2024-05-01T08:00:00Z");

  // Integer members refuse a number written with a fraction, even 2.0. The largest u32,
  // 4294967295, is accepted and one more is refused. The member "other" is unknown and skipped,
  // whatever it contains. White space after the document is allowed, but a second document is not.
  struct Row {
    const char* text;
    const char* from_text;
    const char* from_value;
  } rows[] = {
      {R"({"state":{"running":true}})", "invalid type: boolean `true`, expected unit variant",
       "invalid type: boolean `true`, expected unit variant"},
      {R"({"state":null})", "expected value", "invalid type: null, expected string or map"},
      {R"({"warnings":null})", "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
      {R"({"seq":-1})", "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
      {R"({"seq":1.0})", "invalid type: floating point `1.0`, expected u64", "invalid type: floating point `1.0`, expected u64"},
      {R"({"applied":{"cpus":2.0}})", "invalid type: floating point `2.0`, expected u32",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"applied":{"cpus":4294967296}})", "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"applied":{"cpus":4294967295},"other":{"x":[null]}})", "ok", "ok"},
      {R"({"ready_at":5})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {R"({"reason":"x"})", R"(invalid type: string "x", expected struct Reason)", R"(invalid type: string "x", expected struct Reason)"},
      {R"({"version":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"live":null})", "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
      {"{} {}", "trailing characters", "unparsed"},
      {"{}\n\n  ", "ok", "ok"},
      {"7", "invalid type: integer `7`, expected struct VmState", "invalid type: integer `7`, expected struct VmState"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto [t, v] = outcomes<VmState>(row.text);
    EXPECT_EQ(t, row.from_text);
    EXPECT_EQ(v, row.from_value);
  }
}

// One bad member anywhere makes the read of the whole line fail; no partly filled tick is
// returned.
TEST(StatsTick, LinesReadOrFailWhole) {
  auto empty = json::read_text<StatsTick>("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->time);
  EXPECT_FALSE(empty->elapsed);
  auto tick = json::read_text<StatsTick>(
      R"({"Time":"t","Elapsed":2,"System":{"CPUs":4,"CPU":null,"Memory":{"Total":8}},)"
      R"("Containers":[{"Id":"a","CPU":null},{"Id":"b"},{"Id":"c","CPU":0,"Extra":{"x":1}}]})");
  ASSERT_TRUE(tick);
  // Elapsed is written as the integer 2 and read as a floating point number, whereas integer
  // members refuse the reverse.
  EXPECT_EQ(*tick->elapsed, 2.0);
  EXPECT_EQ(tick->system.memory.total, 8u);
  // A null CPU and a missing one both read as absent. A CPU of 0 is a real measurement and stays
  // present, so a caller can tell idle from not known.
  EXPECT_FALSE(tick->containers[0].cpu);
  EXPECT_FALSE(tick->containers[1].cpu);
  EXPECT_EQ(*tick->containers[2].cpu, 0.0);
  // Null is refused for these members although CPU takes it: a default covers a member that is
  // left out, not one that is null.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"Containers":[{"Memory":1.5}]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"Containers":[{"PIDs":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"Containers":null})", "invalid type: null, expected a sequence"},
      {R"({"System":null})", "invalid type: null, expected struct SystemStats"},
      {R"({"System":{"Memory":null}})", "invalid type: null, expected struct SystemMemory"},
      {R"({"Containers":[{"Id":null}]})", "invalid type: null, expected a string"},
      {R"({"Containers":[{"Paused":null}]})", "invalid type: null, expected a boolean"},
      {"{}{}", "trailing characters"},
  };
  // Only the direct route is compared here, so the table holds one failure text for each input.
  for (auto [text, failure] : failures) EXPECT_EQ(outcomes<StatsTick>(text).first, failure) << text;
  EXPECT_TRUE(json::read_text<StatsTick>("{} \t\r\n"));
}

// Each filter is written, parsed and read back, so a name listed out of step with the enumerators
// would show up only if it broke the pairing; the literal text checked at the end covers one
// written name.
TEST(ViewEnums, EveryVariantReadsBackAsWritten) {
  for (auto f : {ContainerFilter::all, ContainerFilter::running, ContainerFilter::stopped, ContainerFilter::healthy,
                 ContainerFilter::unhealthy}) {
    std::string text = json::write_compact(f);
    EXPECT_EQ(*json::read_value<ContainerFilter>(*json::parse(text)), f);
  }
  // This enumeration is strict, unlike the container state: a wrong letter case is an error that
  // lists the accepted names, not a fallback value.
  EXPECT_EQ(json::read_value<ContainerFilter>(nlohmann::json("Running")).error().text,
            "unknown variant `Running`, expected one of `all`, `running`, `stopped`, `healthy`, `unhealthy`");
  EXPECT_EQ(json::write_compact(CardKind::environment), R"("environment")");
}

}  // namespace
}  // namespace pemrow
