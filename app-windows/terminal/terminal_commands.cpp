/*
 * Connects the page's commands to the shared `Terminals` object: a session command reads its
 * arguments, makes one call and replies, while shell output and status flow back through the two
 * channels given to `terminal_open`. `manage_terminals` puts that object in place for the handlers
 * to look up. One window's label is remembered at open, and the destruction of that window closes
 * all sessions.
 */
#include "app-windows/terminal/terminal_commands.h"

#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/terminal/terminals.h"
#include "app-windows/windows/window_events.h"
#include "platform/shell/byte_channel.h"
#include "platform/shell/clipboard.h"

namespace pemrow::terminal {

namespace {

using commands::Call;
using commands::Reply;

// The window whose destruction closes every session, set by the first open after each close.
struct WindowHook {
  // Guards `label`, which an open sets and the window listener clears.
  std::mutex lock;
  std::optional<std::string> label;
};

WindowHook& window_hook() {
  static WindowHook hook;
  return hook;
}

// Accepts tab and 0x20 to 0x7E, so 0x7F and the bytes of a non-ASCII letter are refused; an empty
// text passes.
bool visible_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// Each sink captures its channel by value, so it does not refer to this call's parameters after
// the return. Status arrives as JSON text and is parsed back, because that channel is given a JSON
// value.
TerminalSinks channel_sinks(shell::ByteChannel output, shell::Channel status) {
  return TerminalSinks{
      .output = [output](std::string_view bytes) { output.send(bytes); },
      .output_full = [output](std::function<void()> room) { return output.full(std::move(room)); },
      .status = [status](const std::string& text) { status.send(nlohmann::json::parse(text)); },
  };
}

}  // namespace

void manage_terminals(shell::Shell& app) {
  auto hub = app.state<Hub>();
  if (!hub) return;
  // The links hold the hub weakly, so sessions do not keep it alive; once it is gone, names come
  // back empty and nothing counts as selected.
  std::weak_ptr<Hub> weak = hub;
  HubLinks links{
      .pipe = hub->docker_pipe(),
      .name = [weak](const std::string& id) -> std::optional<std::string> {
        auto h = weak.lock();
        if (!h) return std::nullopt;
        auto model = h->container(id);
        if (!model) return std::nullopt;
        return model->name;
      },
      .known_and_selected = [weak](const std::string& id) {
        auto h = weak.lock();
        return h && h->container(id) && h->selection() == id;
      },
  };
  auto terminals = std::make_shared<Terminals>(std::move(links));
  app.manage(terminals);
  add_window_destroyed_listener([terminals](const std::string& label) {
    {
      std::lock_guard guard(window_hook().lock);
      if (window_hook().label != label) return;
      // Clearing the label lets the next open claim its own window.
      window_hook().label.reset();
    }
    // Called after the hook's lock is released, so a concurrent open does not wait on that lock
    // while sessions close.
    terminals->close_all();
  });
}

void register_terminal_commands(commands::CommandTable& table) {
  table.sync("terminal_open", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    PEMROW_TRY(rows, c.arg<std::uint16_t>("rows"));
    PEMROW_TRY(cols, c.arg<std::uint16_t>("cols"));
    PEMROW_TRY(output, shell::byte_channel_argument(c.message(), "output"));
    PEMROW_TRY(status, shell::channel_argument(c.message(), "status"));
    if (auto window = c.window()) {
      std::lock_guard guard(window_hook().lock);
      // A label already set stays: an open from a second window does not replace the first.
      if (!window_hook().label) window_hook().label = *window;
    }
    return commands::value_reply(terminals->open(id, rows, cols, channel_sinks(output, status)));
  });
  table.sync("terminal_show", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    return commands::value_reply(terminals->show(id));
  });
  table.sync("terminal_close", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    terminals->close(id);
    return commands::null_reply();
  });
  table.sync("terminal_input", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    const auto& raw = c.message().raw;
    if (!raw) return commands::null_reply();
    auto header = raw->headers.find("x-terminal");
    // Keystrokes come as a raw body with the session's id in a header; a message lacking either is
    // answered with null and goes no further.
    if (header == raw->headers.end() || !visible_ascii(header->second)) return commands::null_reply();
    terminals->input(header->second, std::string(raw->bytes.begin(), raw->bytes.end()));
    return commands::null_reply();
  });
  table.sync("terminal_copy", [](Call& c) -> Reply {
    PEMROW_TRY(text, c.arg<std::string>("text"));
    (void)shell::write_clipboard_text(text);
    return commands::null_reply();
  });
  table.sync("terminal_paste", [](Call&) -> Reply {
    // Dumping as JSON escapes quotes and line breaks in the clipboard's text.
    return nlohmann::json(shell::read_clipboard_text()).dump();
  });
  table.sync("terminal_resize", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    PEMROW_TRY(rows, c.arg<std::uint16_t>("rows"));
    PEMROW_TRY(cols, c.arg<std::uint16_t>("cols"));
    terminals->resize(id, rows, cols);
    return commands::null_reply();
  });
  table.sync("terminal_reconnect", [](Call& c) -> Reply {
    PEMROW_TRY(terminals, c.state<Terminals>("terminals"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    terminals->reconnect(id);
    return commands::null_reply();
  });
}

}  // namespace pemrow::terminal
