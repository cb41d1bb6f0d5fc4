#pragma once
// The window shell: GTK windows, each holding one web view that shows a page of the embedded asset
// table under the app's own scheme, one content manager and one reply-capable bridge per window,
// events to every page or to one window, ordered channels, managed states and the run loop.
//
// Thread rules: create_window and has_window run on the main thread; window_open, emit, emit_to,
// window_op and exit may be called from any thread (they post to the main thread in order and never wait).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "platform/shell/bridge.h"
#include "platform/shell/states.h"
#include "platform/shell/window.h"

namespace pemrow::shell {

// The origin under which every page and its assets are served, and its scheme.
inline constexpr std::string_view app_scheme = "pemrow";
inline constexpr std::string_view app_origin = "pemrow://localhost";

struct Asset {
  std::string bytes;
  std::string content_type;
};

// Looks up an asset by its absolute path ("/index.html", "/assets/ipc-1a2b3c4d.js").
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// Receives every command of every page; returns false when it has no handler of that name (the
// bridge then answers with its unknown-command error). The handler answers through message.reply,
// at once or later from any thread.
using CommandHandler = std::function<bool(CommandMessage& message)>;

// An exit request: from exit(code), or without a code when the last window has closed. A handler
// may cancel only a request that carries no code.
struct RunEvent {
  std::optional<int> exit_code;
  bool prevent_exit = false;
};

// One image of the windows' icon: `size` rows of `size` pixels, straight RGBA.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

struct ShellConfig {
  std::string identifier;           // reverse-domain application identifier
  std::string product_name;
  std::string content_security_policy;
  // The icon every window carries (dialogs too), at the sizes the desktop picks from.
  std::vector<IconImage> window_icons;
  AssetLookup assets;
  CommandHandler commands;
  // Test builds only: allow WebKit automation; a WebDriver session's windows are then made by
  // `automation_window`, which opens (or finds) a window through the normal factory and returns its
  // label.
  bool automation = false;
  std::function<std::string()> automation_window;
  // Called once per window, on the main thread, when its page first paints after loading.
  std::function<void(const std::string& label)> on_first_paint;
};

class Shell {
 public:
  // Connects to the display; a shell can be built only once this succeeded.
  static Status open_display();

  // Initialises GTK; the calling thread becomes the main thread. One shell per process.
  explicit Shell(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  template <class T>
  bool manage(std::shared_ptr<T> state) { return states().manage(std::move(state)); }
  template <class T>
  std::shared_ptr<T> state() const { return states().get<T>(); }

  // Main thread. Builds a window with its web view and loads its page; an existing label fails.
  Status create_window(const WindowOptions& options, WindowListener listener = {});
  bool has_window(const std::string& label) const;
  // Any thread. Whether a window with this label is open, from a set of labels kept under a lock
  // of its own (the window map above is the main thread's alone).
  bool window_open(const std::string& label) const;
  // Main thread. The listener is called on the main thread after any window opened or closed.
  void on_windows_changed(std::function<void()> listener);
  // Main thread. Adds a listener to an existing window's events; false when there is none.
  bool add_window_listener(const std::string& label, WindowListener listener);
  // Any thread. Sends one operation to an existing window; failures and missing windows are ignored.
  void window_op(const std::string& label, WindowOp op);

  // Any thread. Emits a named event with a JSON payload to every page that listens to it, or to the
  // page of one window. Events of one name reach a page in the order they were emitted.
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit_text(const std::string& event, std::string payload_json);
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

  // Any thread. Asks the loop to end with `code`; never cancelled by the run-event handler.
  void exit(int code);

  // Runs `setup` on the main thread, then the loop until an exit goes through. Returns the exit
  // code, or the setup's error.
  Result<int> run(std::function<Status()> setup, std::function<void(RunEvent&)> on_run_event);

  // The shell of this process (set while one exists).
  static Shell* current();

  struct Impl;

 private:
  States& states() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::shell
