#pragma once
// The replies of the command-line program about the Model Context Protocol bridge:
// `mcp clients --json` (Clients) and `mcp activity --json -n 40` (ActivityList).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct Agent {
  std::string id;
  std::string name;  // empty or "unknown": none given
  std::string version;
  std::string last_seen;  // RFC 3339, stored unchanged
  std::uint64_t calls = 0;
  std::string level;  // read, manage, full or off; any other text is kept
  std::string default_level;
};
constexpr auto describe(json::Tag<Agent>) {
  using namespace json;
  return record<Agent>("Agent", required("id", &Agent::id), defaulted("name", &Agent::name),
                       defaulted("version", &Agent::version), defaulted("last_seen", &Agent::last_seen),
                       defaulted("calls", &Agent::calls), required("level", &Agent::level),
                       required("default_level", &Agent::default_level));
}

struct Activity {
  std::string time;
  std::string client;
  std::optional<std::string> client_name;
  std::string tool;
  std::string summary;
  bool ok = false;
  std::uint64_t ms = 0;
  std::optional<std::string> error;
};
constexpr auto describe(json::Tag<Activity>) {
  using namespace json;
  return record<Activity>("Activity", required("time", &Activity::time), required("client", &Activity::client),
                          defaulted("client_name", &Activity::client_name), required("tool", &Activity::tool),
                          defaulted("summary", &Activity::summary), required("ok", &Activity::ok),
                          defaulted("ms", &Activity::ms), defaulted("error", &Activity::error));
}

struct Clients {
  std::string prompt;
  std::string snippet;
  std::vector<Agent> clients;
};
constexpr auto describe(json::Tag<Clients>) {
  using namespace json;
  return record<Clients>("Clients", required("prompt", &Clients::prompt), required("snippet", &Clients::snippet),
                         required("clients", &Clients::clients));
}

struct ActivityList {
  std::vector<Activity> activity;
};
constexpr auto describe(json::Tag<ActivityList>) {
  return json::record<ActivityList>("ActivityList", json::required("activity", &ActivityList::activity));
}

}  // namespace pemrow
