#include "app-windows/updates/updater_config.h"

namespace pemrow::updates {

// Nothing from the environment: whoever can set a variable for the program must not be able to
// swap the feed, the key that signs what it installs, or what starts the installer.
UpdaterConfig updater_config() { return release_updater_config(); }

}  // namespace pemrow::updates
