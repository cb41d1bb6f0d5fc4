#pragma once
// The resources pane's page state and its pure operations: a slider edit clamped to the limits of
// the last read, storing a read (keeping edits the user has pending), the change a save sends,
// and storing a save's outcome with the two-step handling of a file changed on disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app-windows/settings_resources/config_wire.h"

namespace pemrow::settings_resources {

struct Form {
  std::int64_t cpus = 0;
  std::int64_t memory_gib = 0;
  bool operator==(const Form&) const = default;
};

enum class NoticeKind { warning, error };

struct Notice {
  std::string text;
  NoticeKind kind = NoticeKind::error;
};

struct ResourcesState {
  std::optional<Values> loaded;
  std::optional<Form> form;
  std::optional<std::int64_t> fix;
  std::optional<GetReply> reply;
  std::optional<Notice> notice;
  std::map<std::string, std::string> errors;  // refusals of the last save, by key
  bool saving = false;
  bool kept_edits = false;
};

void apply_edit(ResourcesState& state, const std::string& key, std::int64_t value);
void store_get_reply(ResourcesState& state, const GetReply& outcome);
// The JSON object a save sends; empty when there is nothing to write.
nlohmann::json pending_change(const ResourcesState& state);
// The hash a save expects: that of a loaded read, or the one an invalid read carries.
std::optional<std::string> expected_hash(const ResourcesState& state);
void store_set_reply(ResourcesState& state, const SetReply& outcome, const std::optional<GetReply>& reread);

}  // namespace pemrow::settings_resources
