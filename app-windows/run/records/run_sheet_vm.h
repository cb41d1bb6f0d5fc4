#pragma once
// The run sheet's view: the event `runSheet` and the reply of `run_sheet_open`, written in
// declaration order with every member present (null when absent). Texts are translated.

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct RestartOptionVM {
  std::string value;  // as the engine names the policy
  std::string title;
};
constexpr auto describe(json::Tag<RestartOptionVM>) {
  using namespace json;
  return record<RestartOptionVM>("RestartOptionVM", required("value", &RestartOptionVM::value),
                                 required("title", &RestartOptionVM::title));
}

struct RunSheetVM {
  std::string phase = "editing";
  bool busy = false;
  bool cancellable = true;
  std::optional<std::string> status;
  std::optional<double> progress;
  std::optional<std::string> error;
  std::optional<std::string> invalid;  // the key of the form field the last check rejected
  std::vector<RestartOptionVM> restart;
  std::optional<std::string> id;
  std::string mode = "run";
  std::optional<std::string> target;  // the re-created container's name
};
constexpr auto describe(json::Tag<RunSheetVM>) {
  using namespace json;
  return record<RunSheetVM>("RunSheetVM", required("phase", &RunSheetVM::phase), required("busy", &RunSheetVM::busy),
                            required("cancellable", &RunSheetVM::cancellable), optional("status", &RunSheetVM::status),
                            optional("progress", &RunSheetVM::progress), optional("error", &RunSheetVM::error),
                            optional("invalid", &RunSheetVM::invalid), required("restart", &RunSheetVM::restart),
                            optional("id", &RunSheetVM::id), required("mode", &RunSheetVM::mode),
                            optional("target", &RunSheetVM::target));
}

}  // namespace pemrow
