/*
 * Connects the logs tab to one shared `Logs` object: commands and menu picks change it under
 * `logs.lock`, then call `publish` once the guard is released. A menu entry carries its whole
 * request in its id, which `logs_menu_entries` builds and `handle_logs_menu_event` takes apart
 * again. `manage_logs` has to run before the commands, which look the object up as state. The
 * first `logs_open` also starts the debounced publisher and adds the menu and window listeners.
 */
#include "app-windows/logs/logs_commands.h"

#include <charconv>

#include "app-windows/commands/context_menu.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/logs/log_stream.h"
#include "app-windows/windows/window_events.h"
#include "core/runtime/runtime.h"
#include "platform/shell/clipboard.h"

namespace pemrow::logs {

// The first copy entry follows the current stamp setting and the second offers the opposite: with
// stamps shown, rows 7 to 9 give `logs|copy|7|9|1` and then `logs|copy|7|9|0`. The flag is fixed
// in the id, so a later change of the setting does not alter what a picked entry copies. `count`
// decides whether copies are offered and goes to the label; it is not checked against `from` and
// `to`.
std::vector<MenuEntry> logs_menu_entries(Logs& logs, std::uint64_t from, std::uint64_t to, std::uint64_t count) {
  bool has_lines = false, only_stderr = false, stamps = true;
  {
    // One guard covers all three values, so they belong to the same moment; the translations run
    // after it is released.
    std::lock_guard guard(logs.lock);
    if (logs.view) {
      has_lines = logs.view->visible_count() > 0;
      only_stderr = logs.view->filter.stream == StreamFilter::only_stderr;
    }
    stamps = logs.show_stamps;
  }
  std::vector<MenuEntry> entries;
  const auto n = static_cast<std::int64_t>(count);
  if (count > 0) {
    const std::string prefix = "logs|copy|" + std::to_string(from) + "|" + std::to_string(to) + "|";
    entries.push_back({prefix + (stamps ? "1" : "0"), i18n::translate_with_args("logs.copyLines", {n})});
    entries.push_back({prefix + (stamps ? "0" : "1"),
                       i18n::translate_with_args(stamps ? "logs.copyWithoutTimestamps" : "logs.copyWithTimestamps", {n})});
  }
  if (has_lines) entries.push_back({"logs|selectAll", i18n::translate("logs.logTableController.selectAll")});
  // With neither a selection nor a visible line, nothing stands above the toggle, so no separator
  // is added.
  if (!entries.empty()) entries.push_back(MenuEntry::separator());
  entries.push_back({"logs|stderr", i18n::translate(only_stderr ? "logs.logTableController.showAllLines"
                                                                 : "logs.logTableController.showOnlyStderr")});
  return entries;
}

// Row numbers count from `base()`, while `visible_line` takes an index from 0. With a base of 100
// and five visible lines, rows 102 to 110 give first 2, last 10 and an end cut to 5, so indexes 2,
// 3 and 4 are copied. The guard is held through the loop because `v` is a reference to the shared
// view, not a copy.
std::string copy_text(Logs& logs, std::uint64_t from, std::uint64_t to, bool with_stamps) {
  std::lock_guard guard(logs.lock);
  if (!logs.view) return {};
  const LogView& v = *logs.view;
  const std::uint64_t V = v.visible_count(), B = v.base();
  // The comparison comes before the subtraction because the values are unsigned: 98 - 100 would
  // wrap to a huge index, whereas a `from` of 98 with a base of 100 starts at index 0.
  const std::uint64_t first = from > B ? from - B : 0;
  const std::uint64_t last = to > B ? to - B : 0;
  const std::uint64_t end = std::min(last + 1, V);
  std::string out;
  for (std::uint64_t j = first; j < end; ++j) {
    const LogLine& line = v.visible_line(j);
    if (with_stamps) out += format_log_stamp(line.ts, 2, logs.months) + "  ";
    out += clean_log_text(v.text_of(line));
    out += '\n';
  }
  return out;
}

namespace {

// Empty parts are kept: `logs|copy|` gives three, the last one empty, and an empty id gives one
// empty part. The parts are views into `id`, so the string behind it must outlive them.
std::vector<std::string_view> split_bars(std::string_view id) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t bar = id.find('|');
    // When no bar is left, `find` gives npos and `substr` takes the whole rest, so the last part
    // is added before the return.
    parts.push_back(id.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    id.remove_prefix(bar + 1);
  }
}

// Takes the whole text as one decimal number or nothing: `12x`, `-1` and a value too large for 64
// bits all give nullopt. A plus sign is dropped by hand because `from_chars` does not accept one,
// so `+7` reads as 7 and `++7` fails.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty text leaves the clipboard as it was. The result of the write is dropped, so callers are
// not told whether it worked.
void write_clipboard(const std::string& text) {
  if (!text.empty()) (void)shell::write_clipboard_text(text);
}

}  // namespace

// Once the first part is `logs` the id counts as handled, even when the rest fits no entry or a
// row number does not parse; in those cases nothing is done.
bool handle_logs_menu_event(Logs& logs, const std::string& id, const std::function<void()>& select_all) {
  const auto parts = split_bars(id);
  if (parts.empty() || parts[0] != "logs") return false;
  if (parts.size() == 5 && parts[1] == "copy") {
    auto from = read_number(parts[2]), to = read_number(parts[3]);
    if (!from || !to) return true;
    write_clipboard(copy_text(logs, *from, *to, parts[4] == "1"));
  } else if (parts.size() == 2 && parts[1] == "stderr") {
    // The entry is a toggle: only a view already limited to stderr goes back to all lines, while
    // one showing stdout alone switches to stderr. The search is read under the same guard and
    // passed on, so the stream filter is all that changes.
    StreamFilter next = StreamFilter::only_stderr;
    std::string search;
    {
      std::lock_guard guard(logs.lock);
      if (logs.view && logs.view->filter.stream == StreamFilter::only_stderr) next = StreamFilter::all;
      search = logs.search;
    }
    logs.query(search, next);
    logs.publish();
  } else if (parts.size() == 2 && parts[1] == "selectAll") {
    select_all();
  }
  return true;
}

// The pause groups bursts: changes made within the 50 ms after a wake-up go out with the same
// publish. The pointer is taken by value, so the coroutine keeps the `Logs` alive while it is
// suspended.
Task<void> publish_logs_debounced(std::shared_ptr<Logs> logs) {
  for (;;) {
    co_await logs->changed.wait();
    co_await runtime::sleep_for(std::chrono::milliseconds(50));
    logs->publish();
  }
}

namespace {

using commands::Call;
using commands::Reply;

// The callback holds the hub weakly, so a running stream does not keep it alive through this link.
// nullopt means that the state is unknown, because the hub is gone or has no such container; false
// means a known container that is not running.
StreamLinks stream_links(const std::shared_ptr<Hub>& hub) {
  return StreamLinks{
      .pipe = hub->docker_pipe(),
      .running_in_list = [weak = std::weak_ptr<Hub>(hub)](const std::string& id) -> std::optional<bool> {
        auto hub = weak.lock();
        if (!hub) return std::nullopt;
        auto model = hub->container(id);
        if (!model) return std::nullopt;
        return model->state == ContainerState::running;
      },
  };
}

void install_hooks(shell::Shell& app, const std::shared_ptr<Logs>& logs) {
  // `exchange` sets the flag and returns its old value in one step, so two opens at once still
  // install the hooks a single time. A second menu listener would handle each pick twice, and the
  // stderr toggle would undo itself.
  if (logs->hooks_installed.exchange(true)) return;
  runtime::spawn(publish_logs_debounced(logs));
  add_menu_listener([&app, logs](const std::string& id) {
    handle_logs_menu_event(*logs, id, [&app] { app.emit("logs:select-all", nullptr); });
  });
  add_window_destroyed_listener([logs](const std::string& label) {
    {
      std::lock_guard guard(logs->lock);
      // Only the window that last opened a log counts here; nullopt below then closes whichever
      // container is open.
      if (logs->hooked_window != label) return;
      logs->hooked_window.reset();
    }
    close_log(*logs, std::nullopt);
  });
}

}  // namespace

void manage_logs(shell::Shell& app) {
  auto logs = std::make_shared<Logs>(runtime::executor(), [&app](const std::string& name, const std::string& payload) {
    app.emit_text(name, payload);
  });
  // Set before the object is handed to the app, so that no command finds it without month names.
  logs->months = month_abbreviations();
  app.manage(logs);
}

void register_logs_commands(commands::CommandTable& table) {
  table.sync("logs_open", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    install_hooks(c.app(), logs);
    // A call without a window still opens the log; the label remembered earlier then stays.
    if (auto window = c.window()) {
      std::lock_guard guard(logs->lock);
      logs->hooked_window = *window;
    }
    // The callback runs only when a stream is needed: a view whose container was removed is shown
    // again without one.
    open_log(*logs, id, [&](std::uint64_t session) {
      runtime::spawn(stream_container_logs(stream_links(hub), id, logs, session));
    });
    return commands::null_reply();
  });
  table.sync("logs_close", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(id, c.optional_arg<std::string>("id"));
    // Without an id the open log is closed whatever its container; with one, only if it belongs to
    // that container.
    close_log(*logs, id);
    return commands::null_reply();
  });
  table.sync("logs_view", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(rows, c.arg<Window>("rows"));
    {
      std::lock_guard guard(logs->lock);
      logs->window = rows;
    }
    logs->publish();
    return commands::null_reply();
  });
  table.sync("logs_stamps", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(show, c.arg<bool>("show"));
    {
      std::lock_guard guard(logs->lock);
      logs->show_stamps = show;
    }
    logs->publish();
    return commands::null_reply();
  });
  table.sync("logs_query", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(search, c.arg<std::string>("search"));
    PEMROW_TRY(stream, c.arg<StreamFilter>("stream"));
    logs->query(search, stream);
    logs->publish();
    return commands::null_reply();
  });
  table.sync("logs_copy", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    PEMROW_TRY(from, c.arg<std::uint64_t>("from"));
    PEMROW_TRY(to, c.arg<std::uint64_t>("to"));
    bool stamps = false;
    {
      // `copy_text` takes this lock itself, so the setting is read first in a block of its own.
      std::lock_guard guard(logs->lock);
      stamps = logs->show_stamps;
    }
    write_clipboard(copy_text(*logs, from, to, stamps));
    return commands::null_reply();
  });
  table.sync("logs_menu", [](Call& c) -> Reply {
    PEMROW_TRY(logs, c.state<Logs>("logs"));
    // Unlike `logs_open`, this command needs a window, since the menu is shown on it.
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(from, c.arg<std::uint64_t>("from"));
    PEMROW_TRY(to, c.arg<std::uint64_t>("to"));
    PEMROW_TRY(count, c.arg<std::uint64_t>("count"));
    show_context_menu(window, logs_menu_entries(*logs, from, to, count));
    return commands::null_reply();
  });
}

}  // namespace pemrow::logs
