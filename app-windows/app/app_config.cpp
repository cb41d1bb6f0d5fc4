#include "app-windows/app/app_config.h"

#include "app-windows/web/embedded_assets.h"
#include "platform/shell/shell.h"

namespace pemrow::app {

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = "Pemrow";
  config.executable_name = "pemrow-app";
  config.version = "0.1.8";
  config.identifier = "app.pemrow.Pemrow";
  config.description = "Pemrow for Windows: the window, tray and panel over the supervisor's pipes";
  // The bridge's own origin closes the list: on this shell it is the app origin itself (commands
  // with raw bodies are posted to it).
  config.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "font-src 'self' data:; connect-src 'self' ipc: " +
      std::string(shell::app_origin);
  for (auto digest : web::script_digests()) config.script_sources.emplace_back(digest);
  config.bridge_windows = {"main", "settings", "panel", "troubleshooting"};
  return config;
}

}  // namespace pemrow::app
