#include "platform/shell/shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/shell/bridge_internal.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/main_thread.h"

namespace pemrow::shell {

namespace {

Shell* g_current = nullptr;

// The name under which pages reach the bridge: window.webkit.messageHandlers.pemrow.
constexpr const char* handler_name = "pemrow";
constexpr std::size_t raw_body_limit = 1 << 20;

std::string page_uri(const std::string& page) {
  std::string uri(app_origin);
  uri += '/';
  uri += page;
  return uri;
}

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  std::string prefix = std::string(app_origin) + "/";
  return text.starts_with(prefix);
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window.__PEMROW_IPC__&&window.__PEMROW_IPC__.event(" + nlohmann::json(event).dump() + "," + payload_json + ")";
}

// A drag step for the page's drag listener; its value is whether the page takes the drag there.
std::string drag_script(const DragReport& report) {
  nlohmann::json event{{"type", drag_step_name(report.step)}};
  if (report.step != DragStep::leave) event["position"] = {{"x", report.x}, {"y", report.y}};
  if (report.step == DragStep::drop) event["paths"] = report.paths;
  return "(window.__PEMROW_IPC__&&typeof window.__PEMROW_IPC__.drag==='function')?window.__PEMROW_IPC__.drag(" +
         event.dump() + ")===true:false";
}

}  // namespace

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

  Window* find_view(WebKitWebView* view) {
    for (auto& [label, window] : windows) {
      if (window->view == view) return window.get();
    }
    return nullptr;
  }

  Window* find_content(WebKitUserContentManager* content) {
    for (auto& [label, window] : windows) {
      if (window->content == content) return window.get();
    }
    return nullptr;
  }

  void evaluate(Window& window, const std::string& script) {
    webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // Runs a script whose value is a boolean and hands it on; a failed script (a page without the
  // bridge, one that is going away) counts as false.
  void ask_page(Window& window, const std::string& script, std::function<void(bool)> answer) {
    webkit_web_view_evaluate_javascript(
        window.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          bool yes = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          (*answer)(yes);
        },
        new std::function<void(bool)>(std::move(answer)));
  }

  void request_exit(std::optional<int> code) {
    RunEvent event{.exit_code = code};
    if (on_run_event) on_run_event(event);
    if (event.prevent_exit && !code) return;
    exit_requested = true;
    exit_code = code.value_or(0);
    if (loop) g_main_loop_quit(loop);
  }

  void dispatch(CommandMessage message) {
    if (!config.commands || !config.commands(message)) {
      message.reply.error(unknown_command_error(message.name));
    }
  }

  // --- the asset scheme -------------------------------------------------------------------

  static void finish_bytes(WebKitURISchemeRequest* request, guint status, std::string bytes,
                           const std::string& content_type, const std::string& csp) {
    gsize size = bytes.size();
    GBytes* data = g_bytes_new(bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // WebKit takes the content type from the header list once headers are set, so it goes there too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  void serve(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* window = view ? find_view(view) : nullptr;
    if (!window) {
      finish_bytes(request, 403, "forbidden", "text/plain; charset=utf-8", "");
      return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (path.starts_with("/ipc/")) {
      serve_raw_command(request, *window, path.substr(5), method ? method : "");
      return;
    }
    if (path.starts_with("/ipc-bytes/")) {
      serve_byte_pull(request, window->label, std::string_view(path).substr(11));
      return;
    }
    std::optional<Asset> asset = look_up(path);
    if (!asset) {
      finish_bytes(request, 404, "not found", "text/plain; charset=utf-8", "");
      return;
    }
    finish_bytes(request, 200, std::move(asset->bytes), asset->content_type, config.content_security_policy);
  }

  // A missing key falls back to the page keys, last of all the main page.
  std::optional<Asset> look_up(const std::string& path) {
    if (!config.assets) return std::nullopt;
    for (const std::string& key : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
      if (auto asset = config.assets(key)) return asset;
    }
    return std::nullopt;
  }

  // A raw command's body is read asynchronously: its stream may be fed by the loop this runs on,
  // so a blocking read here could wait for itself.
  struct RawRead {
    Impl* impl;
    WebKitURISchemeRequest* request;
    std::string window;
    std::string name;
    RawBody raw;
    std::vector<std::uint8_t> buffer;
  };

  void serve_raw_command(WebKitURISchemeRequest* request, Window& window, std::string name, std::string method) {
    if (method != "POST") {
      finish_bytes(request, 405, "method not allowed", "text/plain; charset=utf-8", "");
      return;
    }
    auto* read = new RawRead{this, request, window.label, std::move(name), {}, {}};
    g_object_ref(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* header_name = nullptr;
      const char* header_value = nullptr;
      while (soup_message_headers_iter_next(&iter, &header_name, &header_value)) {
        std::string key = header_name;
        for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
        read->raw.headers[key] = header_value;
      }
    }
    // Headers the page also put in the query, for a request whose own headers did not come through.
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr)) {
      if (const char* query = g_uri_get_query(uri)) {
        if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr)) {
          GHashTableIter iter;
          gpointer key = nullptr, value = nullptr;
          g_hash_table_iter_init(&iter, params);
          while (g_hash_table_iter_next(&iter, &key, &value)) {
            std::string name = static_cast<const char*>(key);
            for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
            read->raw.headers.emplace(name, static_cast<const char*>(value));
          }
          g_hash_table_unref(params);
        }
      }
      g_uri_unref(uri);
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
      finish_raw_command(read, 0);
      return;
    }
    read->buffer.resize(raw_body_limit + 1);
    g_input_stream_read_all_async(
        body, read->buffer.data(), read->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          gsize got = 0;
          g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &got, nullptr);
          auto* read = static_cast<RawRead*>(data);
          read->impl->finish_raw_command(read, got);
        },
        read);
    g_object_unref(body);
  }

  void finish_raw_command(RawRead* read, gsize got) {
    std::unique_ptr<RawRead> owned(read);
    WebKitURISchemeRequest* request = read->request;
    if (got > raw_body_limit) {
      finish_bytes(request, 413, "request body too large", "text/plain; charset=utf-8", "");
      g_object_unref(request);
      return;
    }
    read->buffer.resize(got);
    read->raw.bytes = std::move(read->buffer);
    auto slot = std::make_shared<Reply::Slot>();
    slot->deliver = [request](bool ok, std::string text) {
      if (ok) {
        finish_bytes(request, 200, std::move(text), "application/json", "");
      } else {
        finish_bytes(request, 400, std::move(text), "text/plain; charset=utf-8", "");
      }
      g_object_unref(request);
    };
    dispatch(CommandMessage{.name = std::move(read->name), .window = std::move(read->window), .raw = std::move(read->raw),
                            .reply = Reply(slot)});
  }

  // --- the script message bridge ---------------------------------------------------------

  void on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* script_reply) {
    Window* window = find_content(content);
    JSCContext* js = jsc_value_get_context(value);
    auto answer_now = [&](bool ok, const std::string& text) {
      std::string body = ok ? "{\"ok\":" + text + "}" : "{\"err\":" + nlohmann::json(text).dump() + "}";
      JSCValue* result = jsc_value_new_string(js, body.c_str());
      webkit_script_message_reply_return_value(script_reply, result);
      g_object_unref(result);
    };
    // Only the app's own pages get the bridge: navigation elsewhere is blocked, and this check
    // keeps it so should a page ever be somewhere else.
    if (!window || !is_app_uri(webkit_web_view_get_uri(window->view))) {
      answer_now(false, "commands are only accepted from the app's own pages");
      return;
    }
    nlohmann::json message;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = nlohmann::json::parse(text, nullptr, false);
      g_free(text);
    }
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
      answer_now(false, "malformed bridge message");
      return;
    }
    const std::string kind = message["kind"].get<std::string>();
    if (kind == "listen" || kind == "unlisten") {
      if (!message.contains("event") || !message["event"].is_string()) {
        answer_now(false, "malformed bridge message");
        return;
      }
      std::string event = message["event"].get<std::string>();
      int& count = window->listening[event];
      count += kind == "listen" ? 1 : -1;
      if (count <= 0) window->listening.erase(event);
      answer_now(true, "null");
      return;
    }
    if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
      answer_now(false, "malformed bridge message");
      return;
    }
    webkit_script_message_reply_ref(script_reply);
    g_object_ref(js);
    auto slot = std::make_shared<Reply::Slot>();
    slot->deliver = [script_reply, js](bool ok, std::string text) {
      std::string body = ok ? "{\"ok\":" + text + "}" : "{\"err\":" + nlohmann::json(text).dump() + "}";
      JSCValue* result = jsc_value_new_string(js, body.c_str());
      webkit_script_message_reply_return_value(script_reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(script_reply);
      g_object_unref(js);
    };
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    if (!args.is_object()) args = nlohmann::json::object();
    dispatch(CommandMessage{.name = message["cmd"].get<std::string>(),
                            .window = window->label,
                            .args = std::move(args),
                            .reply = Reply(slot)});
  }

  // --- windows -------------------------------------------------------------------------------

  // The web engine (its network process, its threads) starts with the first window, not with the
  // program: started into the tray, the program runs none of it until a window is asked for.
  WebKitWebContext* web_context() {
    if (context) return context;
    // Pages keep nothing between runs: an ephemeral context writes no caches or storage to disk.
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    std::string scheme(app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve(request); }, this, nullptr);
    if (config.automation) enable_automation();
    return context;
  }

  WebKitWebView* make_view(WebKitUserContentManager* content) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              config.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    return view;
  }

  Status create(const WindowOptions& options, WindowListener listener) {
    if (find(options.label)) return fail("a window labelled " + options.label + " already exists");
    auto window = std::make_unique<Window>();
    window->label = options.label;
    if (listener) window->listeners.push_back(std::move(listener));
    window->content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(window->content, handler_name,
                                                                                nullptr)) {
      g_object_unref(window->content);
      return fail("register the page bridge");
    }
    g_signal_connect(window->content, "script-message-with-reply-received::pemrow",
                     G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->on_message(content, value, reply);
                       return TRUE;
                     }),
                     this);
    window->view = make_view(window->content);
    g_object_unref(window->content);  // the view holds it

    GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->gtk_window = gtk_window;
    gtk_window_set_title(GTK_WINDOW(gtk_window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(gtk_window), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(gtk_window), options.resizable);
    if (options.min_width || options.min_height) {
      GdkGeometry hints{};
      hints.min_width = options.min_width.value_or(0);
      hints.min_height = options.min_height.value_or(0);
      gtk_window_set_geometry_hints(GTK_WINDOW(gtk_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!options.minimizable || !options.maximizable) {
      // GTK 3 has no per-button switch; a dialog-type hint asks the window manager for neither.
      gtk_window_set_type_hint(GTK_WINDOW(gtk_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_window_set_decorated(GTK_WINDOW(gtk_window), options.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(gtk_window), options.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(gtk_window), options.skip_taskbar);
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));

    g_object_set_data(G_OBJECT(gtk_window), "pemrow-label", const_cast<char*>(window->label.c_str()));
    g_signal_connect(window->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                       if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                         WebKitNavigationAction* action =
                             webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                         if (is_app_uri(webkit_uri_request_get_uri(request))) {
                           webkit_policy_decision_use(decision);
                           return TRUE;
                         }
                       }
                       webkit_policy_decision_ignore(decision);  // other sites and new windows
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // A page's own close (window.close(), or a WebDriver close) goes the way of the title bar's.
    g_signal_connect(window->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       if (Window* window = impl->find_view(view)) gtk_window_close(GTK_WINDOW(window->gtk_window));
                     }),
                     this);
    // Files dragged from the desktop are reported to the page, which says where it takes them.
    watch_file_drags(GTK_WIDGET(window->view), [this, label = window->label](DragReport report,
                                                                             std::function<void(bool)> answer) {
      Window* over = find(label);
      if (!over) return answer(false);
      ask_page(*over, drag_script(report), std::move(answer));
    });
    g_signal_connect(window->view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(window->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       Window* window = impl->find_view(view);
                       if (!window) return;
                       // A new document starts with no listeners or channels; the old page's are gone.
                       if (event == WEBKIT_LOAD_STARTED) {
                         window->listening.clear();
                         forget_byte_channels(window->label);
                       }
                       if (event == WEBKIT_LOAD_FINISHED) window->loaded = true;
                     }),
                     this);
    g_signal_connect_after(window->view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                             auto* impl = static_cast<Impl*>(data);
                             Window* window = impl->find_view(WEBKIT_WEB_VIEW(widget));
                             if (window && window->loaded && !window->painted) {
                               window->painted = true;
                               if (impl->config.on_first_paint) impl->config.on_first_paint(window->label);
                             }
                             return FALSE;
                           }),
                           this);
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       auto* impl = static_cast<Impl*>(data);
                       if (Window* window = impl->find_window_widget(widget)) {
                         window->notify(WindowEvent::close_requested);
                       }
                       return FALSE;  // the close goes on in every case
                     }),
                     this);
    g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       auto* impl = static_cast<Impl*>(data);
                       if (Window* window = impl->find_window_widget(widget)) {
                         window->notify(WindowEvent::focus_lost);
                       }
                       return FALSE;
                     }),
                     this);
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       static_cast<Impl*>(data)->on_destroyed(widget);
                     }),
                     this);

    webkit_web_view_load_uri(window->view, page_uri(options.page).c_str());
    if (options.visible) {
      gtk_widget_show_all(gtk_window);
      gtk_window_present(GTK_WINDOW(gtk_window));
    } else {
      gtk_widget_show(GTK_WIDGET(window->view));
    }
    windows.emplace(options.label, std::move(window));
    set_open(options.label, true);
    return {};
  }

  void set_open(const std::string& label, bool open) {
    {
      std::lock_guard lock(labels_lock);
      if (open) {
        open_labels.insert(label);
      } else {
        open_labels.erase(label);
      }
    }
    auto listeners = windows_changed;
    for (auto& listener : listeners) listener();
  }

  Window* find_window_widget(GtkWidget* widget) {
    for (auto& [label, window] : windows) {
      if (window->gtk_window == widget) return window.get();
    }
    return nullptr;
  }

  void on_destroyed(GtkWidget* widget) {
    Window* window = find_window_widget(widget);
    if (!window) return;
    std::vector<WindowListener> listeners = std::move(window->listeners);
    const std::string label = window->label;
    forget_byte_channels(label);
    windows.erase(label);
    set_open(label, false);
    for (auto& listener : listeners) listener(WindowEvent::destroyed);
    if (windows.empty()) request_exit(std::nullopt);
  }

  void apply(Window& window, WindowOp op) {
    GtkWindow* gtk_window = GTK_WINDOW(window.gtk_window);
    switch (op) {
      case WindowOp::unminimize: gtk_window_deiconify(gtk_window); break;
      case WindowOp::show: gtk_widget_show_all(window.gtk_window); break;
      case WindowOp::focus: gtk_window_present(gtk_window); break;
      case WindowOp::hide: gtk_widget_hide(window.gtk_window); break;
      case WindowOp::close: gtk_window_close(gtk_window); break;
    }
  }

  // --- automation (test builds) -------------------------------------------------------------

  void enable_automation() {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       impl->automation = session;
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, impl->config.product_name.c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                          auto* impl = static_cast<Impl*>(data);
                                          if (!impl->config.automation_window) return nullptr;
                                          Window* window = impl->find(impl->config.automation_window());
                                          return window ? window->view : nullptr;
                                        }),
                                        impl);
                     }),
                     this);
  }
};

namespace {

Shell::Impl* g_impl = nullptr;

}  // namespace

void post_script(const std::string& label, std::string script) {
  post_to_main([label, script = std::move(script)] {
    if (!g_impl) return;
    if (Window* window = g_impl->find(label)) g_impl->evaluate(*window, script);
  });
}

Status Shell::open_display() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return {};
}

namespace {

// The default icon of every window made from now on.
void set_window_icons(const std::vector<IconImage>& icons) {
  GList* pixbufs = nullptr;
  for (const IconImage& icon : icons) {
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
  for (auto& [label, window] : impl_->windows) {
    window->listeners.clear();
  }
  while (!impl_->windows.empty()) {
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
  if (impl_->exit_requested) return impl_->exit_code;
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

}  // namespace pemrow::shell
