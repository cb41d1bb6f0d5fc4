#pragma once
// The run sheet's state: one per process, created on first use. It holds the phase of the run or
// re-create in progress, the failure and its note, the field a check rejected, the container being
// edited (re-create mode) and a generation. Every task carries the generation it was started with;
// its changes are dropped once the sheet has moved to another generation (open, cancel, submit).
// Whenever the state changes outside a command's reply, the view goes out as `runSheet`.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app-windows/hub/hub.h"
#include "app-windows/run/edit_form.h"
#include "app-windows/run/records/run_sheet_vm.h"

namespace pemrow::run {

enum class RunPhaseKind { editing, pulling, creating, stoppingOld, removingOld, starting, done, failed };
const char* phase_name(RunPhaseKind kind);

struct RunPhase {
  RunPhaseKind kind = RunPhaseKind::editing;
  std::optional<double> progress;  // pulling
  std::string text;                // pulling: status; done: id; failed: error
};

// A running task that can be aborted (at its next suspension point).
struct TaskHandle {
  std::function<void()> abort;
};

struct SheetState {
  std::optional<RunPhase> phase;
  std::optional<std::string> note;
  std::optional<std::string> invalid;
  std::uint64_t generation = 0;
  std::optional<TaskHandle> task;
  std::shared_ptr<const EditForm> target;

  bool busy() const;
  bool cancellable() const;
};

RunSheetVM sheet_view(const SheetState& state);

class Sheet {
 public:
  explicit Sheet(EmitEvent emit) : emit_(std::move(emit)) {}

  using Change = std::function<void(SheetState&)>;
  // Applies `change` unless `generation` is given and no longer current; then emits the view. Of
  // views made at the same time on several threads, the newest is the last emitted.
  void update(std::optional<std::uint64_t> generation, const Change& change);

  RunSheetVM current_view();
  std::shared_ptr<const EditForm> target();
  // Refused (false, the form dropped) while the sheet is busy.
  bool begin_edit(std::shared_ptr<const EditForm> form);
  // Replaces the edit target whatever the generation, when there is one (after a failed re-create).
  void refresh_target(std::shared_ptr<const EditForm> form);

  // The commands' steps.
  RunSheetVM open(bool edit);
  void fail(std::string error, std::optional<std::string> field);
  void edited();
  void cancel();
  // Moves to a new generation in the phase creating, or none when busy.
  std::optional<std::uint64_t> begin_run();
  void hold_task(TaskHandle task);

  // The sheet changes of the tasks, each for the run's generation.
  void set_phase(std::uint64_t generation, RunPhaseKind kind);
  void set_pull_progress(std::uint64_t generation, std::optional<double> fraction, std::string status);
  void note_not_started(std::uint64_t generation);
  void finish_run(std::uint64_t generation, bool done, std::string id_or_error);
  void finish_recreate(std::uint64_t generation, bool done, std::string id_or_error, std::optional<std::string> note);

 private:
  void emit_view(const RunSheetVM& view);

  EmitEvent emit_;
  std::mutex mutex_;
  SheetState state_;
  std::optional<RunSheetVM> unsent_;  // the newest view, while another call is sending
  bool sending_ = false;
};

}  // namespace pemrow::run
