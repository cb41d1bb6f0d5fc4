/*
 * Maps the VM state and the WSL presence flags to at most one readiness problem, then words that
 * problem for the user. `readiness_problem` makes the diagnosis. `readiness_view` turns a given
 * problem into a list area with title, body and actions, while `engine_banners` runs the diagnosis
 * itself and builds the matching error banner. The functions keep no state between calls, so a
 * view and a banner agree only when built from the same inputs.
 */
#include "app-windows/present/readiness.h"

#include <string_view>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"

namespace pemrow {

namespace {

// The null check must come first: without a reason the answer is false and nothing is
// dereferenced.
bool reason_code_is(const VmState& vm, std::string_view code) { return vm.reason && vm.reason->code == code; }

// Always yields a value; a missing reason or an unlisted code becomes the generic `failed`.
std::optional<ReadinessProblem> from_reason(const VmState& vm) {
  if (!vm.reason) return ReadinessProblem::failed;
  const std::string& code = vm.reason->code;
  if (code == "session_exists" || code == "session_create_failed") return ReadinessProblem::session_failed;
  if (code == "wslc_sdk_missing" || code == "wslc_sdk_outdated") return ReadinessProblem::pemrow_damaged;
  if (code == "wslc_components_missing") return ReadinessProblem::components_missing;
  return ReadinessProblem::failed;
}

}  // namespace

const char* readiness_problem_text(ReadinessProblem problem) {
  switch (problem) {
    case ReadinessProblem::wsl_missing: return "wsl_missing";
    case ReadinessProblem::wsl_outdated: return "wsl_outdated";
    case ReadinessProblem::components_missing: return "components_missing";
    case ReadinessProblem::pemrow_damaged: return "pemrow_damaged";
    case ReadinessProblem::session_failed: return "session_failed";
    case ReadinessProblem::failed: return "failed";
  }
  return "failed";
}

// Order decides the result. A running VM with its API ready has no problem, whatever the presence
// flags say. After a failure, absent WSL outranks the recorded reason: with `wsl` false and code
// `session_create_failed`, the result is `wsl_missing`, not `session_failed`.
std::optional<ReadinessProblem> readiness_problem(const VmState& vm, WslPresence presence) {
  if (vm.state == Phase::running && vm.api_ready) return std::nullopt;
  if (vm.state == Phase::failed) {
    if (!presence.wsl) return ReadinessProblem::wsl_missing;
    if (!presence.wslc) return ReadinessProblem::wsl_outdated;
    return from_reason(vm);
  }
  // A live VM that has not failed reports nothing, even before its API is ready. Otherwise a
  // missing prerequisite is reported without waiting for a start to fail.
  if (vm.live) return std::nullopt;
  if (!presence.wsl) return ReadinessProblem::wsl_missing;
  if (!presence.wslc) return ReadinessProblem::wsl_outdated;
  return std::nullopt;
}

ListAreaVM readiness_view(ReadinessProblem problem, const VmState& vm) {
  // `title` is a catalogue key translated here, whereas `body` must arrive as final text, which
  // lets the `failed` case pass a reason's message directly.
  auto view = [&](const char* title, std::string body, std::vector<std::string> actions) {
    return ListAreaVM{readiness_problem_text(problem), i18n::translate(title), std::move(body), std::move(actions)};
  };
  switch (problem) {
    case ReadinessProblem::wsl_missing:
      return view("windows.readiness.wslMissing", i18n::translate("windows.readiness.wslMissingBody"), {"wsl.install", "wsl.page"});
    case ReadinessProblem::wsl_outdated:
      return view("windows.readiness.wslOutdated", i18n::translate("windows.readiness.wslOutdatedBody"), {"wsl.update", "wsl.page"});
    case ReadinessProblem::components_missing:
      return view("windows.readiness.componentsMissing", i18n::translate("windows.readiness.componentsMissingBody"),
                  {"wsl.install", "troubleshoot"});
    case ReadinessProblem::pemrow_damaged:
      return view("present.vMPresenter.thisCopyOfPemrowIsDamaged", i18n::translate("windows.readiness.pemrowDamagedBody"),
                  {"troubleshoot"});
    case ReadinessProblem::session_failed:
      return view("present.vMPresenter.containersAreUnavailable", i18n::translate("windows.readiness.sessionFailedBody"),
                  {"vm.start", "wsl.update", "troubleshoot"});
    case ReadinessProblem::failed:
      // `failed` also covers a VM with no reason, so the body may be empty.
      return view("present.vMPresenter.containersAreUnavailable", vm.reason ? vm.reason->message : std::string(),
                  {"vm.start", "troubleshoot"});
  }
  return {};
}

std::vector<BannerVM> engine_banners(const VmState& vm, WslPresence presence) {
  const char* key = nullptr;
  auto problem = readiness_problem(vm, presence);
  if (problem) {
    switch (*problem) {
      case ReadinessProblem::wsl_missing: key = "windows.readiness.wslMissingBanner"; break;
      case ReadinessProblem::wsl_outdated: key = "windows.readiness.wslOutdatedBanner"; break;
      case ReadinessProblem::components_missing: key = "windows.readiness.componentsMissingBanner"; break;
      case ReadinessProblem::pemrow_damaged: key = "windows.readiness.pemrowDamagedBanner"; break;
      case ReadinessProblem::session_failed:
      case ReadinessProblem::failed:
        // `from_reason` folds both codes tested here into `failed`, so the reason is read again to
        // pick a more specific banner.
        if (reason_code_is(vm, "not_initialized")) {
          key = "present.vMPresenter.containersCouldNotStartPemrowNeedsToFinishSetting";
        } else if (reason_code_is(vm, "config_invalid")) {
          key = "present.vMPresenter.containersCouldNotStartASettingNeedsToChange";
        } else {
          key = "present.vMPresenter.containersCouldNotStart";
        }
        break;
    }
  } else if (vm.engine_failed) {
    // Reached only when no readiness problem was found, for example when the VM is running with
    // its API ready but `engine_failed` is set.
    key = "present.vMPresenter.theContainerEngineStoppedWorkingSoContainersCannotRun";
  }
  if (!key) return {};
  return {BannerVM{i18n::translate(key), Severity::error,
                   BannerActionVM{i18n::translate("present.vMPresenter.troubleshoot"), "troubleshoot"}}};
}

}  // namespace pemrow
