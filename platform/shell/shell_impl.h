#pragma once
// The shell's windows as its parts share them: the record of one window and the shell's state,
// whose member functions live with the part they belong to: the window factory
// (window_factory.cpp), the page bridge (page_bridge.cpp), the app's own scheme (app_scheme.cpp)
// and the automation hook of the test build (automation.cpp). Not for use outside platform/shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/bridge_internal.h"
#include "platform/shell/shell.h"

namespace pemrow::shell {

struct Window {
  std::string label;
  GtkWidget* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::vector<WindowListener> listeners;  // the creator's first, then those added later
  std::map<std::string, int> listening;  // event name -> listeners on the page
  bool painted = false;
  bool loaded = false;

  // A listener may add listeners of its own: each event goes to those present when it came.
  void notify(WindowEvent event) {
    auto now = listeners;
    for (auto& listener : now) listener(event);
  }
};

struct Shell::Impl {
  ShellConfig config;
  mutable States states;
  WebKitWebContext* context = nullptr;  // made with the first window (web_context)
  GMainLoop* loop = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;  // main thread only
  mutable std::mutex labels_lock;
  std::set<std::string> open_labels;  // the labels of `windows`, for any thread
  std::vector<std::function<void()>> windows_changed;  // main thread only
  std::function<void(RunEvent&)> on_run_event;
  bool exit_requested = false;
  int exit_code = 0;
  WebKitAutomationSession* automation = nullptr;

  Window* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  Window* find_view(WebKitWebView* view);
  Window* find_content(WebKitUserContentManager* content);
  Window* find_window_widget(GtkWidget* widget);

  void request_exit(std::optional<int> code);
  void set_open(const std::string& label, bool open);

  // The window factory.
  WebKitWebContext* web_context();
  WebKitWebView* make_view(WebKitUserContentManager* content);
  Status create(const WindowOptions& options, WindowListener listener);
  void on_destroyed(GtkWidget* widget);
  void apply(Window& window, WindowOp op);

  // The page bridge: scripts into a page, its messages and raw commands, and their replies.
  void evaluate(Window& window, const std::string& script);
  void ask_page(Window& window, const std::string& script, std::function<void(bool)> answer);
  void dispatch(CommandMessage message);
  void on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* script_reply);
  struct RawRead;
  void serve_raw_command(WebKitURISchemeRequest* request, Window& window, std::string name, std::string method);
  void finish_raw_command(RawRead* read, gsize got);

  // The app's own scheme: its assets, and the bridge's requests that come by it.
  static void finish_bytes(WebKitURISchemeRequest* request, guint status, std::string bytes,
                           const std::string& content_type, const std::string& csp);
  void serve(WebKitURISchemeRequest* request);
  std::optional<Asset> look_up(const std::string& path);

  // The automation hook of the test build.
  void enable_automation();
};

// The address of a page of the app, and whether an address is one.
std::string page_uri(const std::string& page);
bool is_app_uri(const char* uri);

// The script that hands an event to the page's listeners.
std::string event_script(const std::string& event, const std::string& payload_json);

}  // namespace pemrow::shell
