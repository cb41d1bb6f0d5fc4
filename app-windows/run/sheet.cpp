/*
 * Keeps the run sheet's state behind a mutex and turns it into the view the page shows. Task
 * changes go through update, which drops those of an outdated generation, applies the rest under
 * the lock and emits the view with the lock released. open and begin_run change the state directly
 * and emit nothing; their callers get a view or a generation back. A run carries the generation
 * from begin_run through its phase changes to a finish call.
 */
#include "app-windows/run/sheet.h"

#include "app-windows/i18n/catalogue.h"

namespace pemrow::run {

const char* phase_name(RunPhaseKind kind) {
  switch (kind) {
    case RunPhaseKind::editing: return "editing";
    case RunPhaseKind::pulling: return "pulling";
    case RunPhaseKind::creating: return "creating";
    case RunPhaseKind::stoppingOld: return "stoppingOld";
    case RunPhaseKind::removingOld: return "removingOld";
    case RunPhaseKind::starting: return "starting";
    case RunPhaseKind::done: return "done";
    case RunPhaseKind::failed: return "failed";
  }
  return "editing";
}

bool SheetState::busy() const {
  if (!phase) return false;
  switch (phase->kind) {
    case RunPhaseKind::pulling:
    case RunPhaseKind::creating:
    case RunPhaseKind::stoppingOld:
    case RunPhaseKind::removingOld:
    case RunPhaseKind::starting:
      return true;
    default:
      return false;
  }
}

// busy() is true only with a phase set, so the dereference is valid. An idle sheet answers true.
bool SheetState::cancellable() const { return !busy() || phase->kind == RunPhaseKind::pulling; }

// The phase decides where its text goes: status while pulling, id when done, error when failed. A
// failure's status is the note, so a container that was created but did not start shows both note
// and error.
RunSheetVM sheet_view(const SheetState& state) {
  RunSheetVM view;
  const RunPhaseKind kind = state.phase ? state.phase->kind : RunPhaseKind::editing;
  view.phase = phase_name(kind);
  view.busy = state.busy();
  view.cancellable = state.cancellable();
  switch (kind) {
    case RunPhaseKind::pulling:
      view.status = state.phase->text;
      view.progress = state.phase->progress;
      break;
    case RunPhaseKind::creating: view.status = i18n::translate("containers.runContainerSheet.creatingTheContainer"); break;
    case RunPhaseKind::stoppingOld: view.status = i18n::translate("containers.recreate.stoppingTheOldContainer"); break;
    case RunPhaseKind::removingOld: view.status = i18n::translate("containers.recreate.removingTheOldContainer"); break;
    case RunPhaseKind::starting: view.status = i18n::translate("containers.runContainerSheet.startingTheContainer"); break;
    case RunPhaseKind::failed:
      view.status = state.note;
      view.error = state.phase->text;
      break;
    case RunPhaseKind::done: view.id = state.phase->text; break;
    case RunPhaseKind::editing: break;
  }
  view.invalid = state.invalid;
  for (const auto& [value, key] : {std::pair{"no", "containers.runContainerModel.no"},
                                   {"on-failure", "containers.runContainerModel.onFailure"},
                                   {"always", "containers.runContainerModel.always"},
                                   {"unless-stopped", "containers.runContainerModel.unlessStopped"}}) {
    view.restart.push_back({value, i18n::translate(key)});
  }
  if (state.target) {
    view.mode = "recreate";
    view.target = state.target->name;
  }
  return view;
}

void Sheet::emit_view(const RunSheetVM& view) {
  if (emit_) emit_("runSheet", json::write_compact(view));
}

// Views are sent outside the lock, yet the last one out is always the state's own: a thread that
// finds another one sending leaves its view to that thread, which sends the newest before it stops.
// (Sent by each thread on its own, a progress view computed before a cancel could arrive after the
// cancel's view and leave the page showing a pull that no longer runs.)
void Sheet::update(std::optional<std::uint64_t> generation, const Change& change) {
  std::unique_lock lock(mutex_);
  if (generation && *generation != state_.generation) return;
  // Runs with the non-recursive mutex held, so a change must not call Sheet methods that lock it.
  change(state_);
  // Replaces a view still waiting: if B and then C arrive while A is being emitted, only C follows
  // A.
  unsent_ = sheet_view(state_);
  if (sending_) return;
  sending_ = true;
  while (unsent_) {
    RunSheetVM view = std::move(*unsent_);
    unsent_.reset();
    lock.unlock();
    emit_view(view);
    lock.lock();
  }
  sending_ = false;
}

RunSheetVM Sheet::current_view() {
  std::lock_guard lock(mutex_);
  return sheet_view(state_);
}

std::shared_ptr<const EditForm> Sheet::target() {
  std::lock_guard lock(mutex_);
  return state_.target;
}

// Emits nothing and keeps the generation. A later open(true) keeps this target, while open(false)
// on an idle sheet drops it.
bool Sheet::begin_edit(std::shared_ptr<const EditForm> form) {
  std::lock_guard lock(mutex_);
  if (state_.busy()) return false;
  state_.target = std::move(form);
  return true;
}

void Sheet::refresh_target(std::shared_ptr<const EditForm> form) {
  std::lock_guard lock(mutex_);
  if (state_.target) state_.target = std::move(form);
}

// While busy nothing is reset and the reply shows the run in progress. Otherwise the new
// generation shuts out late changes of earlier tasks.
RunSheetVM Sheet::open(bool edit) {
  std::lock_guard lock(mutex_);
  if (!state_.busy()) {
    ++state_.generation;
    state_.phase.reset();
    state_.note.reset();
    state_.invalid.reset();
    if (!edit) state_.target.reset();
  }
  return sheet_view(state_);
}

// Clearing the note keeps an earlier run's text from becoming this failure's status.
void Sheet::fail(std::string error, std::optional<std::string> field) {
  update(std::nullopt, [&](SheetState& s) {
    s.phase = RunPhase{RunPhaseKind::failed, std::nullopt, std::move(error)};
    s.note.reset();
    s.invalid = std::move(field);
  });
}

void Sheet::edited() {
  {
    std::lock_guard lock(mutex_);
    if (!state_.invalid) return;
  }
  update(std::nullopt, [](SheetState& s) { s.invalid.reset(); });
}

void Sheet::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (!state_.phase || state_.phase->kind != RunPhaseKind::pulling) return;
    // The exchange empties the stored handle, so it is not aborted twice. abort runs under the
    // mutex and must not call back into this sheet on the same thread.
    if (auto task = std::exchange(state_.task, std::nullopt); task && task->abort) task->abort();
  }
  update(std::nullopt, [](SheetState& s) {
    // A progress report already on its way carries the old generation, say 4 against the new 5,
    // and update drops it.
    ++s.generation;
    s.phase = RunPhase{RunPhaseKind::editing, std::nullopt, {}};
  });
}

// Starting in creating makes busy() true at once, so a second call gets none until this run ends
// or is cancelled.
std::optional<std::uint64_t> Sheet::begin_run() {
  std::lock_guard lock(mutex_);
  if (state_.busy()) return std::nullopt;
  ++state_.generation;
  state_.phase = RunPhase{RunPhaseKind::creating, std::nullopt, {}};
  state_.note.reset();
  state_.invalid.reset();
  return state_.generation;
}

void Sheet::hold_task(TaskHandle task) {
  std::lock_guard lock(mutex_);
  state_.task = std::move(task);
}

void Sheet::set_phase(std::uint64_t generation, RunPhaseKind kind) {
  update(generation, [&](SheetState& s) { s.phase = RunPhase{kind, std::nullopt, {}}; });
}

void Sheet::set_pull_progress(std::uint64_t generation, std::optional<double> fraction, std::string status) {
  update(generation, [&](SheetState& s) { s.phase = RunPhase{RunPhaseKind::pulling, fraction, std::move(status)}; });
}

void Sheet::note_not_started(std::uint64_t generation) {
  update(generation, [](SheetState& s) {
    s.note = i18n::translate("containers.runContainerModel.theContainerWasCreatedButDidNotStart");
  });
}

// Clearing the task inside the change puts it under the generation check: a superseded run cannot
// remove its successor's handle. The note stays, for a failure after note_not_started.
void Sheet::finish_run(std::uint64_t generation, bool done, std::string id_or_error) {
  update(generation, [&](SheetState& s) {
    s.task.reset();
    s.phase = RunPhase{done ? RunPhaseKind::done : RunPhaseKind::failed, std::nullopt, std::move(id_or_error)};
  });
}

// Success drops the target, so the view leaves recreate mode. Failure keeps it and replaces the
// note, even with none.
void Sheet::finish_recreate(std::uint64_t generation, bool done, std::string id_or_error, std::optional<std::string> note) {
  update(generation, [&](SheetState& s) {
    s.task.reset();
    if (done) {
      s.phase = RunPhase{RunPhaseKind::done, std::nullopt, std::move(id_or_error)};
      s.target.reset();
    } else {
      s.note = std::move(note);
      s.phase = RunPhase{RunPhaseKind::failed, std::nullopt, std::move(id_or_error)};
    }
  });
}

}  // namespace pemrow::run
