#pragma once
// The state of the automatic update checks, kept in `updates.json` of the data root.

#include <filesystem>
#include <optional>

#include "core/json/date_time.h"
#include "core/json/json.h"

namespace pemrow {

struct Saved {
  bool automatic_checks = true;
  std::optional<json::DateTime> last_check;
  std::optional<json::DateTime> last_attempt;
};
constexpr auto describe(json::Tag<Saved>) {
  using namespace json;
  return record<Saved>("Saved", defaulted("automaticChecks", &Saved::automatic_checks),
                       defaulted("lastCheck", &Saved::last_check), defaulted("lastAttempt", &Saved::last_attempt));
}

// Any failure (no file, unreadable, not UTF-8, not a Saved) gives the defaults, without a message.
Saved load_update_state(const std::filesystem::path& root);
Status save_update_state(const std::filesystem::path& root, const Saved& saved);

}  // namespace pemrow
