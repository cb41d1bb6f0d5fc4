#pragma once
// The records nested in a container list item: its published or exposed ports, its mounts, and the
// supervisor's extension about the container's last run.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace pemrow {

// A port without `public_port` is exposed but not published.
struct Port {
  std::optional<std::string> ip;
  std::uint16_t private_port = 0;
  std::optional<std::uint16_t> public_port;
  std::string type;  // "tcp", "udp"
};
constexpr auto describe(json::Tag<Port>) {
  using namespace json;
  return record<Port>("Port", defaulted("IP", &Port::ip), defaulted("PrivatePort", &Port::private_port),
                      defaulted("PublicPort", &Port::public_port), defaulted("Type", &Port::type));
}

// Only an `rw` of false marks a mount read-only.
struct Mount {
  std::optional<std::string> type;  // "volume" marks a named volume
  std::optional<std::string> name;
  std::optional<std::string> source;
  std::optional<std::string> destination;
  std::optional<std::string> mode;
  std::optional<bool> rw;

  bool operator==(const Mount&) const = default;
};
constexpr auto describe(json::Tag<Mount>) {
  using namespace json;
  return record<Mount>("Mount", defaulted("Type", &Mount::type), defaulted("Name", &Mount::name),
                       defaulted("Source", &Mount::source), defaulted("Destination", &Mount::destination),
                       defaulted("Mode", &Mount::mode), defaulted("RW", &Mount::rw));
}

// The run times stay unparsed RFC 3339 texts: a text that does not parse counts as absent where
// they are used.
struct PemrowExt {
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::int64_t exit_code = 0;
  std::int64_t restart_count = 0;
  bool oom_killed = false;
};
constexpr auto describe(json::Tag<PemrowExt>) {
  using namespace json;
  return record<PemrowExt>("PemrowExt", defaulted("StartedAt", &PemrowExt::started_at),
                           defaulted("FinishedAt", &PemrowExt::finished_at),
                           defaulted("ExitCode", &PemrowExt::exit_code),
                           defaulted("RestartCount", &PemrowExt::restart_count),
                           defaulted("OOMKilled", &PemrowExt::oom_killed));
}

}  // namespace pemrow
