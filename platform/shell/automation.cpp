/*
 * Lets a WebDriver client drive the app through its web context. When a session starts it is
 * remembered and given the product name, and its requests for a view are met with that of an
 * existing window. Both handlers hold a bare pointer to the Impl, which must outlive the signals.
 */
#include "platform/shell/shell_impl.h"

namespace pemrow::shell {

void Shell::Impl::enable_automation() {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     impl->automation = session;
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, impl->config.product_name.c_str());
                     webkit_automation_session_set_application_info(session, info);
                     // The session keeps its own reference to the info.
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                        auto* impl = static_cast<Impl*>(data);
                                        // Asked at each request, so the window may differ between
                                        // calls; null means no view can be offered.
                                        if (!impl->config.automation_window) return nullptr;
                                        Window* window = impl->find(impl->config.automation_window());
                                        return window ? window->view : nullptr;
                                      }),
                                      impl);
                   }),
                   this);
}

}  // namespace pemrow::shell
