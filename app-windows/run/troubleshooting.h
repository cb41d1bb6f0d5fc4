/*
 * Plain records carry the window's content from troubleshooting_view to the page, and the describe
 * overloads map their members to JSON names. The functions work only from their arguments, apart
 * from last_log_lines, which reads the disk.
 */
#pragma once
// The troubleshooting window's view and the diagnostics summary the user can copy.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/present/readiness.h"

namespace pemrow {

// The defaults, an empty label with a still, stopped dot, are also what headline returns for a
// phase it doesn't know.
struct HeadlineVM {
  std::string label;
  StateRole dot = StateRole::stopped;
  bool pulsing = false;
};

// Text and action ids taken from the readiness view, without the actions the window doesn't
// repeat. The list can therefore be empty while title and body are set.
struct TroubleshootFixVM {
  std::string title;
  std::string body;
  std::vector<std::string> actions;
};

struct TroubleshootingVM {
  std::string title;
  HeadlineVM headline;
  std::optional<Reason> reason;
  // Separate from reason because the engine can fail while the machine itself runs; both may be
  // set at once.
  std::optional<Reason> engine;
  std::optional<TroubleshootFixVM> fix;
  // An action id, either vm.start or vm.restart, not a label to display.
  std::string power;
  std::string log;
};

// The tag argument only selects the overload by type. A member added to the struct has to be
// listed here too, or the description won't know it.
constexpr auto describe(json::Tag<HeadlineVM>) {
  using namespace json;
  return record<HeadlineVM>("HeadlineVM", defaulted("label", &HeadlineVM::label), defaulted("dot", &HeadlineVM::dot),
                            defaulted("pulsing", &HeadlineVM::pulsing));
}
constexpr auto describe(json::Tag<TroubleshootFixVM>) {
  using namespace json;
  return record<TroubleshootFixVM>("TroubleshootFixVM", defaulted("title", &TroubleshootFixVM::title),
                                   defaulted("body", &TroubleshootFixVM::body),
                                   defaulted("actions", &TroubleshootFixVM::actions));
}
// Its headline and fix members are records themselves and rely on the two overloads above.
constexpr auto describe(json::Tag<TroubleshootingVM>) {
  using namespace json;
  return record<TroubleshootingVM>(
      "TroubleshootingVM", defaulted("title", &TroubleshootingVM::title), defaulted("headline", &TroubleshootingVM::headline),
      defaulted("reason", &TroubleshootingVM::reason), defaulted("engine", &TroubleshootingVM::engine),
      defaulted("fix", &TroubleshootingVM::fix), defaulted("power", &TroubleshootingVM::power),
      defaulted("log", &TroubleshootingVM::log));
}

// The supervisor's log: `logs/host.log` under the data root.
std::filesystem::path host_log_path(const std::filesystem::path& data_root);
// Its last lines (at most `count`); none when missing, unreadable or not UTF-8.
std::vector<std::string> last_log_lines(const std::filesystem::path& log, size_t count);

TroubleshootingVM troubleshooting_view(const VmState& vm, WslPresence presence, const std::filesystem::path& data_root);
// An empty log_lines leaves out the whole log section, including its heading.
std::string troubleshoot_summary(const VmState& vm, WslPresence presence, const std::vector<std::string>& log_lines);

// The program's version, as the summary names it.
inline constexpr const char* product_version = "0.1.8";

}  // namespace pemrow
