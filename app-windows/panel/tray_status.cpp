/*
 * Reduces a parsed panel view to the tooltip, badge and stopped flag of the tray icon. The texts
 * come from the view's `header`, the number from its separate `running` object, and the header's
 * `dot` chooses which badge applies. A member of the wrong kind counts as missing, so even `{}`
 * gives the tooltip "Pemrow" and no badge.
 */
#include "app-windows/panel/tray_status.h"

#include "core/json/member.h"

namespace pemrow::panel {
namespace {

const std::string* text_member(const nlohmann::json* object, const char* name) {
  const nlohmann::json* value = json::member(object, name);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

TrayStatus tray_status_from_panel(const nlohmann::json& view) {
  const nlohmann::json* header = json::member(view, "header");
  const std::string* title = text_member(header, "title");
  const std::string* running_text = text_member(header, "running");
  const std::string* label = text_member(header, "label");

  // Both branches together accept integers from 0 up, however the library stored them; -2 or 2.5
  // leaves the count at 0, which has no badge text.
  std::uint64_t count = 0;
  if (const nlohmann::json* running = json::member(view, "running")) {
    if (const nlohmann::json* value = json::member(*running, "count"); value && value->is_number_unsigned()) {
      count = value->get<std::uint64_t>();
    } else if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
      count = static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
  }

  TrayStatus status;
  status.tooltip = title ? *title : "Pemrow";
  // An empty `running` falls through to `label`; if that is empty too, the title stands without a
  // separator.
  const std::string* detail = running_text && !running_text->empty() ? running_text
                              : label && !label->empty()             ? label
                                                                     : nullptr;
  if (detail) status.tooltip += " \u00B7 " + *detail;

  const std::string* dot = text_member(header, "dot");
  using theme::BadgeKind;
  if (!dot) return status;
  if (*dot == "unhealthy") status.badge = {BadgeKind::unhealthy, {}};
  else if (*dot == "partial") status.badge = {BadgeKind::partial, {}};
  else if (*dot == "running") {
    // The header's own `running` gates the badge: when it is null or missing, a count of 3 still
    // shows none.
    const nlohmann::json* running_member = header ? json::member(*header, "running") : nullptr;
    if (running_member && !running_member->is_null()) {
      if (auto text = theme::badge_count_text(count)) status.badge = {BadgeKind::count, *text};
    }
  } else if (*dot == "stopped") {
    status.stopped = true;
  }
  return status;
}

}  // namespace pemrow::panel
