/*
 * Picks the view that replaces the container list, or nothing when the list can be shown. The
 * checks run in order of precedence: a readiness problem first, then the usable state, then
 * connecting, and the phase last.
 */
#include "app-windows/present/list_area.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/readiness.h"

namespace pemrow {

std::optional<ListAreaVM> present_list_area(const VmState& vm, bool flag) {
  if (auto problem = readiness_problem(vm, wsl_presence())) return readiness_view(*problem, vm);
  if (vm.state == Phase::running && vm.api_ready) return std::nullopt;
  if (!flag && vm.live) return ListAreaVM{"connecting", i18n::translate("common.connecting"), "", {}};
  switch (vm.state) {
    case Phase::starting:
    // Running gets here only while the API is not ready, since the usable case has already
    // returned.
    case Phase::running:
      return ListAreaVM{"starting", i18n::translate("common.starting"), "", {}};
    case Phase::stopping:
      return ListAreaVM{"stopping", i18n::translate("common.stopping"), "", {}};
    case Phase::failed:
      return ListAreaVM{"failed", i18n::translate("present.vMPresenter.containersAreUnavailable"),
                        vm.reason ? vm.reason->message : std::string(), {"vm.start"}};
    case Phase::stopped:
    case Phase::unknown:
      break;
  }
  // A forced shutdown changes the body alone; kind, title and the start action stay the same.
  bool forced = vm.reason && vm.reason->code == "shutdown_forced";
  return ListAreaVM{"stopped", i18n::translate("present.vMPresenter.containersAreStopped"),
                    forced ? i18n::translate("present.vMPresenter.theLastStopDidNotFinishInTimeAnd") : std::string(),
                    {"vm.start"}};
}

}  // namespace pemrow
