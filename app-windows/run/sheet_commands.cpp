/*
 * Turns the page's run sheet calls into operations on the sheet that run::sheet_state gives for
 * the app and hub. Most handlers read their arguments, call the sheet and answer at once, while
 * submit and run_edit are coroutines. A submit asks about a re-create, checks the form, then
 * spawns a task that reports to the sheet under its generation number. Its outcome reaches the
 * page as sheet views, so the reply itself is null unless the hub or an argument can't be read.
 */
#include "app-windows/run/sheet_commands.h"

#include <boost/asio/use_awaitable.hpp>

#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/edit_container.h"
#include "app-windows/run/edit_recreate_body.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet_checks.h"
#include "core/runtime/task_handle.h"
#include "platform/shell/await_main.h"
#include "platform/shell/message_box.h"

namespace pemrow::commands {

namespace {

using run::FormError;

// The word is sent as a JSON string, so ok arrives with its quotes.
Reply text_reply(const char* text) { return json::write_compact(std::string(text)); }

// Both parameters are taken by value because the coroutine is suspended while the box is open and
// still needs them then.
Task<bool> confirm_recreate(std::optional<std::string> window, std::string name) {
  std::string caption = i18n::translate_with_args("containers.recreate.confirmTitle", {name});
  std::string text = i18n::translate_with_args("containers.recreate.confirmMessage", {name});
  std::function<void(std::function<void(bool)>)> question = [window, caption, text](std::function<void(bool)> done) {
    shell::ask_yes_no_async(window, caption, text, done);
  };
  bool yes = co_await shell::await_main<bool>(std::move(question), boost::asio::use_awaitable);
  co_return yes;
}

// Moves the sheet to a new run and starts its task, held by the sheet: a cancel while the image
// is pulled aborts it, which closes the pull's connection (the engine then keeps no image).
template <class MakeTask>
void start_run(run::Sheet& sheet, const std::shared_ptr<Hub>& hub, MakeTask make_task) {
  // Empty when the sheet is already busy, which also covers a run begun after submit's own busy
  // check. The number lets the sheet drop late reports from an older run.
  auto generation = sheet.begin_run();
  if (!generation) return;
  runtime::TaskHandle handle = runtime::spawn_abortable_on(hub->executor(), make_task(*generation));
  sheet.hold_task(run::TaskHandle{[handle] { handle.abort(); }});
  // begin_run sends no view, so this empty update is what shows the page the busy sheet.
  sheet.update(std::nullopt, [](run::SheetState&) {});
}

Task<Reply> submit(Call c) {
  PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
  PEMROW_CO_TRY(spec, c.arg<RunSpec>("spec"));
  auto sheet = run::sheet_state(c.app(), *hub);
  if (auto target = sheet->target()) {
    if (!co_await confirm_recreate(c.owner_window(), target->name)) co_return null_reply();
  }
  // Checked after the question, since another run may have begun while the box was open.
  if (sheet->current_view().busy) co_return null_reply();
  // Read again for the same reason: the answer can come long after the first read.
  if (auto target = sheet->target()) {
    auto built = run::build_recreate_body(*target, spec);
    if (auto* error = std::get_if<FormError>(&built)) {
      sheet->fail(error->message, error->field);
      // Must follow fail: a name of two spaces sends the error view with a null status, then the
      // same error with this note.
      sheet->update(std::nullopt, [](run::SheetState& s) { s.note = i18n::translate("containers.recreate.nothingChanged"); });
      co_return null_reply();
    }
    // Capturing by reference works because start_run calls this before it returns. The body is
    // moved out only once begin_run has given a number.
    start_run(*sheet, hub, [&](std::uint64_t generation) {
      return run::recreate_container_task(sheet, hub, generation, target, spec, std::move(std::get<nlohmann::json>(built)));
    });
    co_return null_reply();
  }
  auto built = run::build_create_body(spec);
  if (auto* error = std::get_if<FormError>(&built)) {
    sheet->fail(error->message, error->field);
    co_return null_reply();
  }
  start_run(*sheet, hub, [&](std::uint64_t generation) {
    return run::create_container_task(sheet, hub, spec, std::move(std::get<nlohmann::json>(built)), generation);
  });
  co_return null_reply();
}

}  // namespace

void register_sheet_commands(CommandTable& table) {
  table.sync("run_sheet_open", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(edit, c.arg<bool>("edit"));
    return value_reply(run::sheet_state(c.app(), *hub)->open(edit));
  });
  // Checks a single row as the user leaves it or edits on. An unknown section or an index past the
  // end runs no check and answers blank, for example index 2 with two env rows.
  table.sync("run_sheet_row", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(spec, c.arg<RunSpec>("spec"));
    PEMROW_TRY(section, c.arg<std::string>("section"));
    PEMROW_TRY(index, c.arg<std::uint64_t>("index"));
    std::optional<FormError> error;
    bool blank = true;
    auto take = [&](auto check) {
      if (auto* e = std::get_if<FormError>(&check)) error = std::move(*e);
      blank = std::holds_alternative<run::Blank>(check);
    };
    if (section == "env" && index < spec.env.size()) take(run::validate_env_row(spec.env[index], index));
    else if (section == "volume" && index < spec.volumes.size()) take(run::validate_volume_row(spec.volumes[index], index));
    else if (section == "port" && index < spec.ports.size()) take(run::validate_port_row(spec.ports[index], index));
    // The reply only says invalid; the message and the field to mark travel in the sheet's failure
    // view.
    if (error) {
      run::sheet_state(c.app(), *hub)->fail(error->message, error->field);
      return text_reply("invalid");
    }
    return text_reply(blank ? "blank" : "ok");
  });
  table.sync("run_sheet_cancel", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    run::sheet_state(c.app(), *hub)->cancel();
    return null_reply();
  });
  table.sync("run_sheet_edited", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    run::sheet_state(c.app(), *hub)->edited();
    return null_reply();
  });
  // Needs no hub, because it only converts text to rows and leaves the sheet alone.
  table.sync("run_sheet_env_paste", [](Call& c) -> Reply {
    PEMROW_TRY(text, c.arg<std::string>("text"));
    return value_reply(run::env_rows_from_paste(text));
  });
  table.task("run_sheet_submit", submit);
  table.task("run_edit", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
    PEMROW_CO_TRY(id, c.arg<std::string>("id"));
    co_await run::edit_container(c.app(), hub, std::move(id));
    co_return null_reply();
  });
}

}  // namespace pemrow::commands
