#include <cstdlib>

#include "app-windows/updates/updater_config.h"
#include "app-windows/updates/updates_setup.h"

namespace pemrow::updates {
namespace {

std::optional<std::string> from_environment(const char* name) {
  if (const char* value = std::getenv(name); value && *value) return std::string(value);
  return std::nullopt;
}

}  // namespace

// Only in pemrow-app-e2e: end-to-end tests serve their own feed, signed with their own key, under
// their own CA, and start a recording program in the installer's place.
UpdaterConfig updater_config() {
  UpdaterConfig config = release_updater_config();
  if (auto feed = from_environment("PEMROW_TEST_UPDATE_FEED")) config.feed = *feed;
  if (auto key = from_environment("PEMROW_TEST_UPDATE_KEY")) config.public_key = *key;
  config.ca_file = from_environment("PEMROW_TEST_UPDATE_CA");
  if (auto launcher = from_environment("PEMROW_TEST_INSTALL_LAUNCHER")) {
    // The recording program gets the installer's command line.
    config.launch = [program = std::filesystem::path(*launcher)](const std::filesystem::path& installer,
                                                                const std::vector<std::string>& args) {
      std::vector<std::string> line = {installer.string()};
      line.insert(line.end(), args.begin(), args.end());
      return start_detached(program, line);
    };
  }
  return config;
}

}  // namespace pemrow::updates
