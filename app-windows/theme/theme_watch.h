#pragma once
// The `theme-watch` thread: waits for changes of the theme preference for the life of the process
// (the registry store, which holds the Personalize and Desktop values, and the desktop's colour
// scheme) and calls back after each, without debouncing.

#include <functional>

#include "core/error/error.h"

namespace pemrow::theme {

// Starts the thread; `on_change` runs on it after every change. Fails when the thread cannot start.
Status start_theme_watch_thread(std::function<void()> on_change);

}  // namespace pemrow::theme
