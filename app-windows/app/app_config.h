#pragma once
// The application configuration the window shell starts from: identity, the pages' content
// security policy, the windows whose pages may use the bridge, and the embedded asset table.

#include <string>
#include <vector>

namespace pemrow::app {

struct AppConfig {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;  // also keys the single-instance guard
  std::string description;
  std::string content_security_policy;
  std::vector<std::string> script_sources;      // the 'sha256-...' digest of every embedded script
  std::vector<std::string> bridge_windows;      // labels whose pages may call commands
};

AppConfig build_app_config();

}  // namespace pemrow::app
