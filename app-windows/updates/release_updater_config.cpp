#include "app-windows/updates/updater_config.h"

#include "app-windows/updates/updates_setup.h"

namespace pemrow::updates {
namespace {

// The public half of the release signing key (Base64 of the minisign public-key file).
constexpr const char* release_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkJGNUMxOUM5Q0RFNDExClJXUVI1TTNKR1Z5L0FpaDNSblVyUHVETGdJZUlp"
    "c09kRWdwSVlWSjNTQ0hJakZVd1BQODNRRDYwCg==";

}  // namespace

UpdaterConfig release_updater_config() {
  UpdaterConfig config;
  config.feed = builtin_feed;
  config.public_key = release_public_key;
  config.launch = start_detached;
  return config;
}

}  // namespace pemrow::updates
