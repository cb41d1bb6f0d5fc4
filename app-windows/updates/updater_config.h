#pragma once
// Where the program's updates come from: the feed, the key that signs them and how an installer
// is started. The shipped program takes these only from its build (shipped_updater_config.cpp);
// the test build of it (pemrow-app-e2e, never shipped) may take them from the environment
// (test_updater_config.cpp), so that end-to-end tests can serve their own signed feed. Each
// program links exactly one of the two.

#include "app-windows/updates/updates.h"

namespace pemrow::updates {

// The feed the program asks; no placeholders.
inline constexpr const char* builtin_feed = "https://updates.pemrow.dev/windows/latest.json";

// The built-in feed, the release key, the system's CA store and a detached start of the installer.
UpdaterConfig release_updater_config();

// The program's configuration: defined once per program, by the one configuration it links.
UpdaterConfig updater_config();

}  // namespace pemrow::updates
