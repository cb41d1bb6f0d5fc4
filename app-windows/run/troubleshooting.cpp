/*
 * Builds two pictures of the same VmState: a translated view for the window and a plain English
 * text for copying. The view combines a headline, the readiness problem with its remedies and one
 * power action. The summary lists the raw state line by line and appends the log lines its caller
 * passes in, which last_log_lines can supply. Nothing is kept between calls.
 */
#include "app-windows/run/troubleshooting.h"

#include <fstream>
#include <sstream>

#include "app-windows/hub/watch_line_reader.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"

namespace pemrow {

namespace {

// Fixed words for the summary, deliberately outside the translations used by headline. The last
// return catches a value that is not in the enum.
const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::stopped: return "stopped";
    case Phase::starting: return "starting";
    case Phase::running: return "running";
    case Phase::stopping: return "stopping";
    case Phase::failed: return "failed";
    case Phase::unknown: return "unknown";
  }
  return "unknown";
}

HeadlineVM headline(const VmState& vm) {
  switch (vm.state) {
    case Phase::stopped:
    case Phase::unknown:
      // A forced shutdown is still shown as stopped, with only the label changed.
      if (vm.reason && vm.reason->code == "shutdown_forced") return {i18n::translate("present.vMPresenter.stoppedForced"), StateRole::stopped, false};
      return {i18n::translate("common.stopped"), StateRole::stopped, false};
    case Phase::starting: return {i18n::translate("present.vMPresenter.starting"), StateRole::partial, true};
    case Phase::running:
      // Tested before api_ready, so a failed engine shows as unhealthy even if the API answers.
      // With neither set, the machine runs but can't serve yet, and the label stays at starting.
      if (vm.engine_failed) return {i18n::translate("present.vMPresenter.engineFailed"), StateRole::unhealthy, false};
      if (vm.api_ready) return {i18n::translate("common.running"), StateRole::running, false};
      return {i18n::translate("present.vMPresenter.starting"), StateRole::partial, true};
    case Phase::stopping: return {i18n::translate("present.vMPresenter.stopping"), StateRole::partial, false};
    case Phase::failed: return {i18n::translate("common.failed"), StateRole::unhealthy, false};
  }
  return {};
}

}  // namespace

std::filesystem::path host_log_path(const std::filesystem::path& data_root) { return data_root / "logs" / "host.log"; }

std::vector<std::string> last_log_lines(const std::filesystem::path& log, size_t count) {
  // Binary mode leaves line ends as they are in the file, so the loop below removes the carriage
  // returns itself.
  std::ifstream in(log, std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // The whole file is checked, so one bad byte anywhere gives no lines, even if the tail is
  // readable.
  if (!valid_utf8(text)) return {};
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty line: "a\r\nb\n" gives a and b. A last line without a newline is
  // kept as it stands, including a trailing carriage return, since it may be half written.
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r' && lf != std::string::npos) line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // With five lines and a count of 2, the first three go. The size test keeps the subtraction from
  // reaching before the start.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

TroubleshootingVM troubleshooting_view(const VmState& vm, WslPresence presence, const std::filesystem::path& data_root) {
  TroubleshootingVM view;
  view.title = i18n::translate("machine.troubleshootingView.containerServices");
  view.headline = headline(vm);
  // A reason with a code but no message is left out, as there would be nothing to read.
  if (vm.reason && !vm.reason->message.empty()) view.reason = vm.reason;
  view.engine = vm.engine_failed;
  if (auto problem = readiness_problem(vm, presence)) {
    ListAreaVM area = readiness_view(*problem, vm);
    TroubleshootFixVM fix{area.title, area.body, {}};
    for (const std::string& action : area.actions) {
      // Starting is left to the power action below, and troubleshoot would lead back to this same
      // view.
      if (action != "vm.start" && action != "troubleshoot") fix.actions.push_back(action);
    }
    view.fix = std::move(fix);
  }
  // Follows the live flag, not the phase, so a failed machine that is still live offers a restart.
  view.power = vm.live ? "vm.restart" : "vm.start";
  view.log = host_log_path(data_root).string();
  return view;
}

std::string troubleshoot_summary(const VmState& vm, WslPresence presence, const std::vector<std::string>& log_lines) {
  std::vector<std::string> lines;
  lines.push_back(std::string("Pemrow ") + product_version + " (Linux)");
  // Reads, for example, "Container Services: starting (boot), live true, api_ready false,
  // supervisor -", where the dash means an empty version.
  lines.push_back(std::string("Container Services: ") + phase_name(vm.state) + (vm.step ? " (" + *vm.step + ")" : "") +
                  ", live " + (vm.live ? "true" : "false") + ", api_ready " + (vm.api_ready ? "true" : "false") +
                  ", supervisor " + (vm.version.empty() ? "-" : vm.version));
  if (vm.reason) lines.push_back("reason: " + vm.reason->code + ": " + vm.reason->message);
  if (vm.engine_failed) lines.push_back("engine_failed: " + vm.engine_failed->code + ": " + vm.engine_failed->message);
  for (const Warning& w : vm.warnings) lines.push_back("warning: " + w.code + ": " + w.message);
  if (vm.applied) {
    lines.push_back("applied: " + std::to_string(vm.applied->cpus) + " CPUs, " + std::to_string(vm.applied->memory_gib) +
                    " GiB memory, " + std::to_string(vm.applied->disk_gib) + " GiB disk");
  }
  lines.push_back(std::string("WSL: wsl.exe ") + (presence.wsl ? "present" : "missing") + ", wslc.exe " +
                  (presence.wslc ? "present" : "missing"));
  if (!log_lines.empty()) {
    lines.push_back("");
    // Gives the number of lines actually present, which can be smaller than the number requested
    // from the log.
    lines.push_back("host.log (last " + std::to_string(log_lines.size()) + " lines):");
    lines.insert(lines.end(), log_lines.begin(), log_lines.end());
  }
  std::string out;
  // Newlines go between lines only, so the text ends without one.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace pemrow
