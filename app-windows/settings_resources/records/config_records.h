#pragma once
// The replies of the command-line program's `config` forms: ConfigGet (get), Ok (set) and the
// refusal CliError that either carries under `error` on a non-zero exit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct Bounds {
  std::int64_t min = 0;
  std::optional<std::int64_t> max;  // absent: no upper limit known
};
constexpr auto describe(json::Tag<Bounds>) {
  using namespace json;
  return record<Bounds>("Bounds", defaulted("min", &Bounds::min), defaulted("max", &Bounds::max));
}

struct Limits {
  Bounds cpus;
  Bounds memory_gib;
  Bounds disk_gib;
  std::optional<std::string> error;  // why this machine's limits are unknown
};
constexpr auto describe(json::Tag<Limits>) {
  using namespace json;
  return record<Limits>("Limits", defaulted("cpus", &Limits::cpus), defaulted("memory_gib", &Limits::memory_gib),
                        defaulted("disk_gib", &Limits::disk_gib), defaulted("error", &Limits::error));
}

// The three settings this program reads out of the `values` object; its other keys are skipped.
struct Values {
  std::int64_t cpus = 0;
  std::int64_t memory_gib = 0;
  std::int64_t disk_gib = 0;
};
constexpr auto describe(json::Tag<Values>) {
  using namespace json;
  return record<Values>("Values", defaulted("cpus", &Values::cpus), defaulted("memory_gib", &Values::memory_gib),
                        defaulted("disk_gib", &Values::disk_gib));
}

struct ConfigGet {
  std::string hash;  // handed back with --expect-hash
  Values values;
  Limits limits;
  std::vector<std::string> restart_required;
};
constexpr auto describe(json::Tag<ConfigGet>) {
  using namespace json;
  return record<ConfigGet>("ConfigGet", defaulted("hash", &ConfigGet::hash), defaulted("values", &ConfigGet::values),
                           defaulted("limits", &ConfigGet::limits),
                           defaulted("restart_required", &ConfigGet::restart_required));
}

struct Ok {
  Values values;
};
constexpr auto describe(json::Tag<Ok>) { return json::record<Ok>("Ok", json::required("values", &Ok::values)); }

struct CliError {
  std::string code;  // "error" for the program's own local failures
  std::string message;
  std::optional<std::string> key;
  std::optional<std::string> hash;
  std::optional<Limits> limits;

  // The `error` member of a whole `config` reply, parsed first (so a repeated member keeps its last
  // value); anything else gives code "error" with the reply's trimmed text. Never fails.
  static CliError from_reply(std::string_view reply);
};
constexpr auto describe(json::Tag<CliError>) {
  using namespace json;
  return record<CliError>("CliError", defaulted("code", &CliError::code), defaulted("message", &CliError::message),
                          defaulted("key", &CliError::key), defaulted("hash", &CliError::hash),
                          defaulted("limits", &CliError::limits));
}

}  // namespace pemrow
