/*
 * Gives the page's JSON its shape: each struct holds one message, and the `describe` overload
 * beside it tells the json layer which key carries which member. The status struct is filled by
 * `terminal_tab_status` and serialised in `Terminal::publish_status_locked`.
 */
#pragma once
// What the terminal tab receives: the status line of a session (on its status channel) and the
// replies of `terminal_show` and `terminal_open`. Written with members in declaration order.

#include <string>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "core/json/json.h"

namespace pemrow::terminal {

struct TerminalStatusVM {
  std::string shell;
  std::string status;
  StateRole role = StateRole::partial;
  bool error = false;
  bool active = false;
  bool connected = false;
  bool gone = false;
  // Compares every member, which is how `Terminal::publish_status_locked` recognises a repeated
  // status; a member added later takes part by itself.
  bool operator==(const TerminalStatusVM&) const = default;
};
constexpr auto describe(json::Tag<TerminalStatusVM>) {
  using namespace json;
  using T = TerminalStatusVM;
  // The keys are spelled apart from the members, so renaming a member leaves the page's JSON as it
  // was.
  return record<T>("TerminalStatusVM", required("shell", &T::shell), required("status", &T::status),
                   required("role", &T::role), required("error", &T::error), required("active", &T::active),
                   required("connected", &T::connected), required("gone", &T::gone));
}

struct TerminalShowReply {
  bool exists = false;
  std::vector<std::string> discarded;
};
constexpr auto describe(json::Tag<TerminalShowReply>) {
  using namespace json;
  return record<TerminalShowReply>("TerminalShowReply", required("exists", &TerminalShowReply::exists),
                                   required("discarded", &TerminalShowReply::discarded));
}

struct TerminalOpenReply {
  bool opened = false;
  std::vector<std::string> runningNames;
};
constexpr auto describe(json::Tag<TerminalOpenReply>) {
  using namespace json;
  return record<TerminalOpenReply>("TerminalOpenReply", required("opened", &TerminalOpenReply::opened),
                                   required("runningNames", &TerminalOpenReply::runningNames));
}

}  // namespace pemrow::terminal
