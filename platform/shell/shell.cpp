/*
 * Keeps the program's windows and runs its main loop. The constructor adopts its thread as the
 * main thread and starts GTK, run() calls setup and then loops until request_exit quits it, and
 * the destructor takes down the windows and the web context. Window operations, events and exit
 * requests are handed to the main thread, which looks the windows up when the work runs, so one
 * closed in between is skipped.
 */
#include "platform/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/shell/main_thread.h"
#include "platform/shell/shell_impl.h"

namespace pemrow::shell {

namespace {

Shell* g_current = nullptr;
// Set for the Shell's lifetime; post_script tests it when its work runs, so a script still queued
// after the destructor does nothing.
Shell::Impl* g_impl = nullptr;

}  // namespace

Window* Shell::Impl::find_view(WebKitWebView* view) {
  for (auto& [label, window] : windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

Window* Shell::Impl::find_content(WebKitUserContentManager* content) {
  for (auto& [label, window] : windows) {
    if (window->content == content) return window.get();
  }
  return nullptr;
}

Window* Shell::Impl::find_window_widget(GtkWidget* widget) {
  for (auto& [label, window] : windows) {
    if (window->gtk_window == widget) return window.get();
  }
  return nullptr;
}

// Without a code the run event's handler can veto the exit; with one it is told but cannot stop
// it: code 3 quits with 3 even when prevent_exit is set. No code and no veto gives 0. Before the
// loop exists only the flag and code are set, which run() checks after setup.
void Shell::Impl::request_exit(std::optional<int> code) {
  RunEvent event{.exit_code = code};
  if (on_run_event) on_run_event(event);
  if (event.prevent_exit && !code) return;
  exit_requested = true;
  exit_code = code.value_or(0);
  if (loop) g_main_loop_quit(loop);
}

void Shell::Impl::set_open(const std::string& label, bool open) {
  {
    std::lock_guard lock(labels_lock);
    if (open) {
      open_labels.insert(label);
    } else {
      open_labels.erase(label);
    }
  }
  // Runs on a copy and with the lock released, so a listener may call window_open or add another
  // listener without a deadlock or a broken iteration.
  auto listeners = windows_changed;
  for (auto& listener : listeners) listener();
}

void post_script(const std::string& label, std::string script) {
  post_to_main([label, script = std::move(script)] {
    if (!g_impl) return;
    if (Window* window = g_impl->find(label)) g_impl->evaluate(*window, script);
  });
}

// gtk_init in the constructor ends the program when there is no display; calling this first gives
// the caller an error to handle instead.
Status Shell::open_display() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return {};
}

namespace {

// The default icon of every window made from now on.
void set_window_icons(const std::vector<IconImage>& icons) {
  GList* pixbufs = nullptr;
  for (const IconImage& icon : icons) {
    // Copies the pixels, so the pixbuf does not depend on `icon`. Rows are packed at four bytes a
    // pixel: a 32-pixel icon has 128-byte rows.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    pixbufs = g_list_append(pixbufs, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size,
                                                                icon.size * 4));
    g_bytes_unref(bytes);
  }
  if (pixbufs) gtk_window_set_default_icon_list(pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

}  // namespace

Shell::Shell(ShellConfig config) : impl_(std::make_unique<Impl>()) {
  adopt_main_thread();
  gtk_init(nullptr, nullptr);
  impl_->config = std::move(config);
  set_window_icons(impl_->config.window_icons);
  // A driver may ask for a session before any window exists: it needs the engine from the start.
  if (impl_->config.automation) impl_->web_context();
  g_current = this;
  g_impl = impl_.get();
}

Shell::~Shell() {
  g_current = nullptr;
  g_impl = nullptr;
  // Cleared for all windows first, so that destroying one does not call listeners.
  for (auto& [label, window] : impl_->windows) {
    window->listeners.clear();
  }
  while (!impl_->windows.empty()) {
    // Saved before the erase, as the entry holds the pointer. The window leaves the map before its
    // widget is destroyed, so a lookup made during the destroy cannot find it.
    GtkWidget* widget = impl_->windows.begin()->second->gtk_window;
    impl_->windows.erase(impl_->windows.begin());
    gtk_widget_destroy(widget);
  }
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

Shell* Shell::current() { return g_current; }

States& Shell::states() const { return impl_->states; }

Status Shell::create_window(const WindowOptions& options, WindowListener listener) {
  return impl_->create(options, std::move(listener));
}

bool Shell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

bool Shell::window_open(const std::string& label) const {
  // Reads the label set under its lock, not the window map, so other threads may ask.
  std::lock_guard lock(impl_->labels_lock);
  return impl_->open_labels.contains(label);
}

void Shell::on_windows_changed(std::function<void()> listener) { impl_->windows_changed.push_back(std::move(listener)); }

bool Shell::add_window_listener(const std::string& label, WindowListener listener) {
  Window* window = impl_->find(label);
  if (!window) return false;
  window->listeners.push_back(std::move(listener));
  return true;
}

void Shell::window_op(const std::string& label, WindowOp op) {
  run_on_main([this, label, op] {
    if (Window* window = impl_->find(label)) impl_->apply(*window, op);
  });
}

void Shell::emit(const std::string& event, const nlohmann::json& payload) { emit_text(event, payload.dump()); }

void Shell::emit_text(const std::string& event, std::string payload_json) {
  post_to_main([this, event, payload = std::move(payload_json)] {
    std::string script;
    for (auto& [label, window] : impl_->windows) {
      if (!window->listening.contains(event)) continue;
      // Built for the first listening window and reused for the rest.
      if (script.empty()) script = event_script(event, payload);
      impl_->evaluate(*window, script);
    }
  });
}

void Shell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  post_to_main([this, label, event, payload = payload.dump()] {
    Window* window = impl_->find(label);
    if (window && window->listening.contains(event)) impl_->evaluate(*window, event_script(event, payload));
  });
}

void Shell::exit(int code) {
  run_on_main([this, code] { impl_->request_exit(code); });
}

Result<int> Shell::run(std::function<Status()> setup, std::function<void(RunEvent&)> on_run_event) {
  impl_->on_run_event = std::move(on_run_event);
  if (setup) {
    if (Status status = setup(); !status) return std::unexpected(status.error());
  }
  // setup may already have asked to exit, when there was no loop to quit; a loop started now would
  // miss that request.
  if (impl_->exit_requested) return impl_->exit_code;
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

}  // namespace pemrow::shell
