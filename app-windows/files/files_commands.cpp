/*
 * Turns the page's commands and context-menu clicks into operations on the shared `Files` state. A
 * menu entry carries its argument inside its id, so a click comes back through
 * `handle_files_menu_event` and ends in the same `go` and `start_download` that the commands use,
 * or in a file chooser that leads to `start_upload`. These look up the row or folder again when
 * they run, because the listing may have changed since the menu was built. `manage_files` has to
 * register the state before a command can use it, and the first `files_open` starts the debounced
 * publisher and the menu listener.
 */
#include "app-windows/files/files_commands.h"

#include "app-windows/commands/context_menu.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/commands/toast.h"
#include "app-windows/files/download_task.h"
#include "app-windows/files/present_listing.h"
#include "app-windows/files/transfer_task.h"
#include "app-windows/files/upload_task.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/file_picker.h"
#include "platform/shell/known_folders.h"

namespace pemrow::files {

// The row is looked up by exact name, so a name that has left the listing yields no menu. A
// regular file gets download, separator and copy; a socket gets the copy entry alone, without a
// separator above it.
std::vector<MenuEntry> file_menu_entries(Files& files, const std::string& name) {
  auto found = files.find_entry(name);
  if (!found) return {};
  const FileRowVM& row = found->second;
  std::vector<MenuEntry> entries;
  // A link is offered for opening until following it has shown that it leads to something other
  // than a folder; from then on `is_file_link` knows its path and the entry is left out.
  if (row.openable || (row.followable && !files.is_file_link(row.path)))
    entries.push_back({"files|open|" + name, i18n::translate("files.filesTab.open")});
  if (row.downloadable)
    entries.push_back({"files|download|" + name, i18n::translate(row.kind == FileKind::directory
                                                                     ? "windows.files.downloadFolder"
                                                                     : "files.filesTab.download")});
  if (!entries.empty()) entries.push_back(MenuEntry::separator());
  // This id carries the full path instead of the name, so the handler can copy it without finding
  // the row again.
  entries.push_back({"files|copy|" + row.path, i18n::translate("common.copyPath")});
  return entries;
}

void go(const std::shared_ptr<Files>& files, const Go& to) {
  if (auto target = files->go_target(to)) load_listing(files, target->first, target->second);
}

// `find_entry` hands back a copy, so `row` stays valid here even if a load replaces the listing
// meanwhile. A row that is gone or cannot be downloaded ends the call before an id is used.
void start_download(shell::Shell& app, const std::shared_ptr<Files>& files, const std::string& name) {
  auto found = files->find_entry(name);
  if (!found || !found->second.downloadable) return;
  auto hub = app.state<Hub>();
  const FileRowVM& row = found->second;
  // Downloads and uploads draw ids from one counter, so an id names a single row in the transfer
  // list. `fetch_add` returns the value before the increment, hence the + 1: the first transfer
  // gets 0 + 1 = 1.
  DownloadJob job{
      .pipe = hub ? hub->docker_pipe() : std::string(),
      .container = found->first,
      .path = row.path,
      .name = row.name,
      .is_folder = row.kind == FileKind::directory,  // a link that leads to a folder is not one
      .id = files->next_transfer_id.fetch_add(1) + 1,
  };
  Transfer transfer{.container = job.container, .title = row.name, .status = Downloading{}, .id = job.id};
  // The next statement moves `transfer` into the list, so the value that the task needs for
  // cancelling has to be taken out first.
  auto cancel = transfer.cancel;
  // `start_transfer` runs this lambda before it returns, which is what permits capturing locals by
  // reference. The lambda moves `job` away, so it must not run twice; `transfer` already has its
  // own copies of the container and the id.
  files->start_transfer(std::move(transfer),
                        [&] { return spawn_abortable(download_task(files, std::move(job), cancel)); });
}

// `upload_target` serves here just as the test for a shown listing; the folder is read again when
// an upload starts.
std::vector<MenuEntry> upload_menu_entries(Files& files) {
  if (!files.upload_target()) return {};
  return {{"files|upload|files", i18n::translate("windows.files.uploadFiles")},
          {"files|upload|folders", i18n::translate("windows.files.uploadFolders")}};
}

void start_upload(shell::Shell& app, const std::shared_ptr<Files>& files, std::vector<std::string> paths) {
  auto target = files->upload_target();
  if (!target || paths.empty()) return;
  auto hub = app.state<Hub>();
  // Built before `paths` is moved into the job below. A single source is titled with its own name,
  // while three sources give the count text with 3.
  std::string title = paths.size() == 1
                          ? source_name(paths.front())
                          : i18n::translate_with_args("count.item", {static_cast<std::int64_t>(paths.size())});
  UploadJob job{.pipe = hub ? hub->docker_pipe() : std::string(),
                .container = target->first,
                .folder = target->second,
                .sources = std::move(paths),
                .id = files->next_transfer_id.fetch_add(1) + 1};
  Transfer transfer{.container = job.container, .title = std::move(title), .status = Uploading{}, .id = job.id, .upload = true};
  auto cancel = transfer.cancel;
  files->start_transfer(std::move(transfer),
                        [&] { return spawn_abortable(upload_task(files, std::move(job), cancel)); });
}

namespace {

// The chooser runs on the main thread and answers there; the upload starts from its answer.
void open_upload_picker(shell::Shell& app, const std::shared_ptr<Files>& files, bool folders) {
  // Without a listing there is no folder to name in the chooser's title, so no chooser opens.
  auto target = files->upload_target();
  if (!target) return;
  // The answer arrives after this function has returned. The lambda therefore holds its own share
  // of `files`, while `app` is held by reference and must outlive the chooser.
  shell::pick_upload_paths("main", i18n::translate_with_args("files.filesTab.uploadToInTheContainer", {target->second}),
                           i18n::translate("files.filesTab.upload"), folders,
                           [&app, files](std::vector<std::string> paths) { start_upload(app, files, std::move(paths)); });
}

}  // namespace

// The search for the second bar starts at 6, the length of "files|", and everything after that bar
// is the argument. Names and paths may thus contain bars themselves: "files|open|a|b" gives the
// action "open" and the rest "a|b".
bool handle_files_menu_event(shell::Shell& app, const std::shared_ptr<Files>& files, const std::string& id) {
  if (!id.starts_with("files|")) return false;
  const std::size_t bar = id.find('|', 6);
  if (bar == std::string::npos) return false;
  const std::string action = id.substr(6, bar - 6), rest = id.substr(bar + 1);
  if (action == "download") {
    start_download(app, files, rest);
  } else if (action == "upload") {
    open_upload_picker(app, files, rest == "folders");
  } else if (action == "open") {
    go(files, Go{Go::Kind::open, rest});
  } else if (action == "copy") {
    if (shell::write_clipboard_text(rest))
      emit_toast([&app](const std::string& name, const std::string& payload) { app.emit_text(name, payload); },
                 i18n::translate("common.copied"), false);
  }
  // An action that matches none of the branches also ends here: nothing happens, but the prefix
  // still claims the id for this tab.
  return true;
}

namespace {

using commands::Call;
using commands::Reply;

void install_hooks(shell::Shell& app, const std::shared_ptr<Files>& files) {
  // `exchange` returns the old value, so one caller alone gets past this line, even when two
  // arrive together. A second listener would act on each click twice, for example starting two
  // downloads.
  if (files->started.exchange(true)) return;
  runtime::spawn(publish_files_debounced(files));
  add_menu_listener([&app, files](const std::string& id) { handle_files_menu_event(app, files, id); });
}

}  // namespace

// The callbacks stored in `Files` refer to `app`, so `app` must outlive that state.
void manage_files(shell::Shell& app) {
  auto emit = [&app](const std::string& name, const std::string& payload) { app.emit_text(name, payload); };
  auto list = [&app](std::string container, std::string path) -> Task<Result<Listing>> {
    // The hub is looked up for each listing and not captured once, so `Files` can be registered
    // before a hub exists; until then a load fails with the not-running text.
    auto hub = app.state<Hub>();
    if (!hub) co_return fail(std::string(pipes::not_running_text));
    // Both values are encoded because a file name may contain characters such as "&" or "#", which
    // would otherwise end the path value early.
    std::string target = "/pemrow/containers/" + text::percent_encode(container) +
                         "/files?path=" + text::percent_encode(path) + "&limit=" + std::to_string(entry_limit);
    auto listing = pipes::get_json<Listing>(hub->docker_pipe(), std::move(target));
    co_return co_await std::move(listing);
  };
  app.manage(std::make_shared<Files>(runtime::executor(), emit, list));
}

void register_files_commands(commands::CommandTable& table) {
  table.sync("files_open", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    install_hooks(c.app(), files);
    // `open_tab` has to run first: a load starts only into an open tab, and the returned folder is
    // the one to load.
    load_listing(files, files->open_tab(id), false);
    return commands::null_reply();
  });
  table.sync("files_go", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(value, c.arg<nlohmann::json>("to"));
    auto to = read_go(value);
    // A malformed value is reported as a bad `to` argument, with the reason that `read_go` gave.
    if (!to) return fail(shell::invalid_args_error(c.command(), "to", to.error().text));
    go(files, *to);
    return commands::null_reply();
  });
  table.sync("files_select", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(name, c.optional_arg<std::string>("name"));
    files->select(std::move(name));
    return commands::null_reply();
  });
  table.sync("files_dismiss", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    files->dismiss_notice();
    return commands::null_reply();
  });
  table.sync("files_transfer", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(id, c.arg<std::uint64_t>("id"));
    PEMROW_TRY(action, c.arg<std::string>("action"));
    if (auto path = files->transfer_action(id, action)) shell::reveal_in_file_manager(*path);
    return commands::null_reply();
  });
  table.sync("files_clash", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(answer, c.arg<Answer>("answer"));
    PEMROW_TRY(all, c.arg<bool>("all"));
    files->answer_clash(ClashReply{answer, all});
    return commands::null_reply();
  });
  table.sync("files_menu", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(name, c.arg<std::string>("name"));
    auto entries = file_menu_entries(*files, name);
    // The row may have vanished between the click and this call; the entries are then empty and no
    // popup appears.
    if (!entries.empty()) show_context_menu(window, std::move(entries));
    return commands::null_reply();
  });
  table.sync("files_upload_menu", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(window, c.window());
    auto entries = upload_menu_entries(*files);
    if (!entries.empty()) show_context_menu(window, std::move(entries));
    return commands::null_reply();
  });
  table.sync("files_upload", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(paths, c.arg<std::vector<std::string>>("paths"));
    start_upload(c.app(), files, std::move(paths));
    return commands::null_reply();
  });
  table.sync("files_download", [](Call& c) -> Reply {
    PEMROW_TRY(files, c.state<Files>("files"));
    PEMROW_TRY(name, c.arg<std::string>("name"));
    start_download(c.app(), files, name);
    return commands::null_reply();
  });
}

}  // namespace pemrow::files
