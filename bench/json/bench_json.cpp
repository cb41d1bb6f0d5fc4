// Reading the engine's container list into records, beside simdjson's own on-demand walk over the
// same bytes and nlohmann-json's parse of them, and the compact writer over the records.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "app-windows/model/records/container_summary.h"
#include "core/json/json.h"

namespace {

using namespace pemrow;

// A list reply as a Docker-compatible engine writes it: members the records read and the larger
// ones they skip (NetworkSettings, HostConfig), with varied names, ports, labels and mounts.
std::string container_list(int count) {
  // A fixed seed and plain `%` instead of a standard distribution give the same reply on every
  // standard library. Adding, removing or reordering a draw changes everything generated after it.
  std::mt19937 rng(42);
  const auto hex = [&](int n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += digits[rng() % 16];
    return s;
  };
  nlohmann::json list = nlohmann::json::array();
  const char* states[] = {"running", "exited", "running", "paused", "created", "restarting"};
  for (int i = 0; i < count; ++i) {
    std::string id = hex(64);
    std::string project = "project-" + std::to_string(i % 37);
    // Made an array explicitly: a default `nlohmann::json` is null, so a container with no ports
    // would otherwise be written as `null` instead of `[]`.
    nlohmann::json ports = nlohmann::json::array();
    // The limit is drawn again before each pass, so short lists are commoner: no port comes up
    // about 8 times in 32, one 12, two 9 and three 3. There are never more than three, since `p` =
    // 3 is below no remainder of 4.
    for (int p = 0; p < static_cast<int>(rng() % 4); ++p) {
      nlohmann::json port = {{"PrivatePort", 8000 + p}, {"Type", p % 3 == 2 ? "udp" : "tcp"}};
      // The first and third ports are published, the second is not, so the reader meets both
      // shapes. Host ports stay within 30000 to 59999: container 7499 gives its third port 59998,
      // and container 7500 starts again at 30000.
      if (p % 2 == 0) port.update({{"IP", "0.0.0.0"}, {"PublicPort", 30000 + (i * 4 + p) % 30000}});
      ports.push_back(port);
    }
    nlohmann::json mounts = nlohmann::json::array();
    // Drawn again on each pass like the ports, giving at most two mounts: a volume first, then a
    // read-only bind. Only the volume carries a `Name`.
    for (int m = 0; m < static_cast<int>(rng() % 3); ++m) {
      bool volume = m % 2 == 0;
      nlohmann::json mount = {{"Type", volume ? "volume" : "bind"}, {"Source", "/var/lib/data/" + hex(12)},
                              {"Destination", "/data/" + std::to_string(m)}, {"Mode", volume ? "z" : "rw"},
                              {"RW", m != 1}, {"Propagation", volume ? "" : "rprivate"}, {"Driver", "local"}};
      if (volume) mount["Name"] = hex(64);
      mounts.push_back(mount);
    }
    // nlohmann reads a braced list as an object when each element is a pair starting with a
    // string, and as an array otherwise. That is why `Labels` becomes an object and `Aliases` an
    // array.
    nlohmann::json item = {
        {"Id", id},
        {"Names", {"/" + project + "-web-" + std::to_string(i)}},
        {"Image", "registry.example.com/team/service-" + std::to_string(i % 11) + ":1." + std::to_string(i % 7)},
        {"ImageID", "sha256:" + hex(64)},
        {"Command", "docker-entrypoint.sh node server.js --port 3000"},
        {"Created", 1700000000 + i * 37},
        {"State", states[i % 6]},
        {"Status", "Up 3 hours"},
        {"Ports", ports},
        {"Labels",
         {{"com.docker.compose.project", project},
          {"com.docker.compose.service", "web"},
          {"com.docker.compose.project.working_dir", "/home/dev/src/" + project},
          {"com.docker.compose.project.config_files", "/home/dev/src/" + project + "/compose.yaml"},
          {"com.docker.compose.container-number", std::to_string(i % 3 + 1)},
          {"org.opencontainers.image.description", "A service that answers HTTP requests"}}},
        {"SizeRw", 0},
        {"HostConfig", {{"NetworkMode", project + "_default"}}},
        {"NetworkSettings",
         {{"Networks",
           {{project + "_default",
             {{"IPAMConfig", nullptr}, {"Links", nullptr}, {"Aliases", {"web", id.substr(0, 12)}},
              {"NetworkID", hex(64)}, {"EndpointID", hex(64)}, {"Gateway", "172.18.0.1"},
              {"IPAddress", "172.18.0." + std::to_string(i % 250 + 2)}, {"IPPrefixLen", 16},
              {"IPv6Gateway", ""}, {"GlobalIPv6Address", ""}, {"GlobalIPv6PrefixLen", 0},
              {"MacAddress", "02:42:ac:12:00:02"}, {"DriverOpts", nullptr}}}}}}},
        {"Mounts", mounts},
        {"Pemrow",
         {{"StartedAt", "2024-05-01T10:00:00.123456789Z"}, {"FinishedAt", "0001-01-01T00:00:00Z"},
          {"ExitCode", i % 5 == 1 ? 137 : 0}, {"RestartCount", i % 3}, {"OOMKilled", false}}},
    };
    // Three containers in four have no `Health` member at all, so its absence is exercised too:
    // container 0 is healthy, 4 is starting, and 1 to 3 have none.
    if (i % 4 == 0) item["Health"] = {{"Status", i % 8 == 0 ? "healthy" : "starting"}, {"FailingStreak", 0}};
    list.push_back(item);
  }
  // `dump()` without an indent writes no whitespace, and members come out sorted by key because
  // nlohmann keeps its objects in an ordered map.
  return list.dump();
}

// Both replies are built on the first call, whichever is asked for, and live until exit, so the
// returned reference stays valid. A count other than 1000 selects the 10,000-container reply.
const std::string& reply(int count) {
  static std::string small = container_list(1000), large = container_list(10000);
  return count == 1000 ? small : large;
}

void records(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // `list` dies at the end of each pass, so freeing the records is part of the time measured
    // here.
    auto list = json::read_text<std::vector<ContainerSummary>>(text);
    if (!list) state.SkipWithError(list.error().text.c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same read with the previous list freed outside the timing: what building the records costs
// without giving the last ones back.
void records_unreleased(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = json::read_text<std::vector<ContainerSummary>>(text);
    if (!list) state.SkipWithError(list.error().text.c_str());
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    // Replacing the contents destroys the records while the clock is stopped; only an empty vector
    // is left to destroy once timing resumes.
    list = std::vector<ContainerSummary>{};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The reader's walk alone: a record of no members, so every member is validated and passed over.
struct NoMembers {};
// With no member listed there is nothing to store, so the gap between `records` and `reader_walk`
// is roughly the cost of decoding and filling the fields.
constexpr auto describe(json::Tag<NoMembers>) { return json::record<NoMembers>("NoMembers"); }

void reader_walk(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = json::read_text<std::vector<NoMembers>>(text);
    if (!list) state.SkipWithError(list.error().text.c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson's on-demand parser visiting every value of the document once, building nothing: the
// least any reader of the whole reply must do.
simdjson::error_code visit(simdjson::ondemand::value value, std::size_t& count) {
  using simdjson::ondemand::json_type;
  // On-demand values are read forward and consumed once, so the kind is looked at first and
  // exactly one getter follows. Containers and scalars are counted but keys are not: `{"a":[1,2]}`
  // counts 4.
  json_type type;
  if (auto e = value.type().get(type)) return e;
  ++count;
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object object;
      if (auto e = value.get_object().get(object)) return e;
      for (auto field : object) {
        std::string_view key;
        // An error met while iterating travels inside `field` and comes out here. The check must
        // precede `field.value()`, whose implicit conversion to a plain value would throw on that
        // error.
        if (auto e = field.unescaped_key().get(key)) return e;
        if (auto e = visit(field.value(), count)) return e;
      }
      return simdjson::SUCCESS;
    }
    case json_type::array: {
      simdjson::ondemand::array array;
      if (auto e = value.get_array().get(array)) return e;
      for (auto element : array) {
        simdjson::ondemand::value v;
        if (auto e = element.get(v)) return e;
        if (auto e = visit(v, count)) return e;
      }
      return simdjson::SUCCESS;
    }
    case json_type::string: {
      // The view is dropped, but getting it still makes simdjson unescape the string, which is the
      // work to be measured.
      std::string_view s;
      return value.get_string().get(s);
    }
    case json_type::number: {
      // Integers are read as doubles too, so one path covers every number in the reply.
      double d;
      return value.get_double().get(d);
    }
    case json_type::boolean: {
      bool b;
      return value.get_bool().get(b);
    }
    case json_type::null: {
      bool null;
      return value.is_null().get(null);
    }
  }
  // Reached only if `type` matches none of the cases, as each of them returns.
  return simdjson::SUCCESS;
}

void simdjson_raw(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  // simdjson reads past the end of its input and needs padding there. The padded copy is made
  // before the loop, and the parser is kept outside it so that its buffers are reused.
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    simdjson::ondemand::document doc;
    std::size_t count = 0;
    simdjson::ondemand::value root;
    // Each step needs the one before it, and `||` stops at the first failure because `SUCCESS` is
    // zero. `doc` must stay alive while `root` is walked.
    if (parser.iterate(padded).get(doc) || doc.get_value().get(root) || visit(root, count))
      state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  // Builds the whole document tree and frees it within the same pass, so both are timed, as in
  // `records`.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void compact_writer(benchmark::State& state) {
  auto list = *json::read_text<std::vector<ContainerSummary>>(reply(static_cast<int>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::write_compact(list);
    // Throughput here is counted in bytes written, not in bytes of the reply. Every pass writes
    // the same list, so the last size holds for all of them.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The arguments must match the counts `reply` knows: a new size added here would silently run on
// the 10,000-container reply.
BENCHMARK(records)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(records_unreleased)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(reader_walk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_raw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(compact_writer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
