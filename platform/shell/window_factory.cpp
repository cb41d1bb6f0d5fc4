#include "platform/shell/shell_impl.h"

#include "platform/shell/file_drop.h"

namespace pemrow::shell {

namespace {

// The name under which pages reach the bridge: window.webkit.messageHandlers.pemrow.
constexpr const char* handler_name = "pemrow";

// A drag step for the page's drag listener; its value is whether the page takes the drag there.
std::string drag_script(const DragReport& report) {
  nlohmann::json event{{"type", drag_step_name(report.step)}};
  if (report.step != DragStep::leave) event["position"] = {{"x", report.x}, {"y", report.y}};
  if (report.step == DragStep::drop) event["paths"] = report.paths;
  return "(window.__PEMROW_IPC__&&typeof window.__PEMROW_IPC__.drag==='function')?window.__PEMROW_IPC__.drag(" +
         event.dump() + ")===true:false";
}

// A content manager of the window's own, on which the page's messages reach the bridge; none
// when the handler cannot be registered.
WebKitUserContentManager* bridged_content(Shell::Impl& impl) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr)) {
    g_object_unref(content);
    return nullptr;
  }
  g_signal_connect(content, "script-message-with-reply-received::pemrow",
                   G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Shell::Impl*>(data)->on_message(content, value, reply);
                     return TRUE;
                   }),
                   &impl);
  return content;
}

GtkWidget* make_gtk_window(const WindowOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
  if (options.min_width || options.min_height) {
    GdkGeometry hints{};
    hints.min_width = options.min_width.value_or(0);
    hints.min_height = options.min_height.value_or(0);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!options.minimizable || !options.maximizable) {
    // GTK 3 has no per-button switch; a dialog-type hint asks the window manager for neither.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
  return window;
}

// The view shows the app's own pages only: other sites and new windows are refused.
void keep_to_app_pages(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy",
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
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
}

// What the view tells of its page (a close, files dragged over it, a new document, its first
// paint); it shows no context menu.
void watch_view(Shell::Impl& impl, Window& window) {
  // A page's own close (window.close(), or a WebDriver close) goes the way of the title bar's.
  g_signal_connect(window.view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     if (Window* window = impl->find_view(view)) gtk_window_close(GTK_WINDOW(window->gtk_window));
                   }),
                   &impl);
  // Files dragged from the desktop are reported to the page, which says where it takes them.
  watch_file_drags(GTK_WIDGET(window.view), [&impl, label = window.label](DragReport report,
                                                                          std::function<void(bool)> answer) {
    Window* over = impl.find(label);
    if (!over) return answer(false);
    impl.ask_page(*over, drag_script(report), std::move(answer));
  });
  g_signal_connect(window.view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(window.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     Window* window = impl->find_view(view);
                     if (!window) return;
                     // A new document starts with no listeners or channels; the old page's are gone.
                     if (event == WEBKIT_LOAD_STARTED) {
                       window->listening.clear();
                       forget_byte_channels(window->label);
                     }
                     if (event == WEBKIT_LOAD_FINISHED) window->loaded = true;
                   }),
                   &impl);
  g_signal_connect_after(window.view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                           auto* impl = static_cast<Shell::Impl*>(data);
                           Window* window = impl->find_view(WEBKIT_WEB_VIEW(widget));
                           if (window && window->loaded && !window->painted) {
                             window->painted = true;
                             if (impl->config.on_first_paint) impl->config.on_first_paint(window->label);
                           }
                           return FALSE;
                         }),
                         &impl);
}

// What the window tells of itself: a close asked for, the focus lost, its end.
void watch_gtk_window(Shell::Impl& impl, GtkWidget* gtk_window) {
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     if (Window* window = impl->find_window_widget(widget)) {
                       window->notify(WindowEvent::close_requested);
                     }
                     return FALSE;  // the close goes on in every case
                   }),
                   &impl);
  g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     if (Window* window = impl->find_window_widget(widget)) {
                       window->notify(WindowEvent::focus_lost);
                     }
                     return FALSE;
                   }),
                   &impl);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     static_cast<Shell::Impl*>(data)->on_destroyed(widget);
                   }),
                   &impl);
}

}  // namespace

// The web engine (its network process, its threads) starts with the first window, not with the
// program: started into the tray, the program runs none of it until a window is asked for.
WebKitWebContext* Shell::Impl::web_context() {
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

WebKitWebView* Shell::Impl::make_view(WebKitUserContentManager* content) {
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

Status Shell::Impl::create(const WindowOptions& options, WindowListener listener) {
  if (find(options.label)) return fail("a window labelled " + options.label + " already exists");
  auto window = std::make_unique<Window>();
  window->label = options.label;
  if (listener) window->listeners.push_back(std::move(listener));
  window->content = bridged_content(*this);
  if (!window->content) return fail("register the page bridge");
  window->view = make_view(window->content);
  g_object_unref(window->content);  // the view holds it

  GtkWidget* gtk_window = make_gtk_window(options);
  window->gtk_window = gtk_window;
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));
  g_object_set_data(G_OBJECT(gtk_window), "pemrow-label", const_cast<char*>(window->label.c_str()));
  keep_to_app_pages(window->view);
  watch_view(*this, *window);
  watch_gtk_window(*this, gtk_window);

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

void Shell::Impl::on_destroyed(GtkWidget* widget) {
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

void Shell::Impl::apply(Window& window, WindowOp op) {
  GtkWindow* gtk_window = GTK_WINDOW(window.gtk_window);
  switch (op) {
    case WindowOp::unminimize: gtk_window_deiconify(gtk_window); break;
    case WindowOp::show: gtk_widget_show_all(window.gtk_window); break;
    case WindowOp::focus: gtk_window_present(gtk_window); break;
    case WindowOp::hide: gtk_widget_hide(window.gtk_window); break;
    case WindowOp::close: gtk_window_close(gtk_window); break;
  }
}

}  // namespace pemrow::shell
