#pragma once
// The notification-area icon, as the desktop offers it on Linux: a StatusNotifierItem through
// Ayatana AppIndicator, with a menu (exported over dbusmenu), an image, and a title that hosts show
// as the tooltip. Such an icon has no left click and no rectangle of its own: the program opens its
// panel from a menu entry (also the middle click) instead.
//
// Thread rules: create_tray_icon runs on the main thread; the setters may be called from any
// thread (they hand the change to the main thread; the latest image and tooltip win).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::platform {

struct TrayMenuEntry {
  std::string id;  // empty: a separator
  std::string text;
  bool enabled = true;
  std::string accelerator;  // shown beside the text, such as "Ctrl+Q"
};

struct TrayIconOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::string secondary_entry;  // the menu entry a middle click activates, if any
  std::function<void(const std::string& id)> on_menu;  // main thread
};

// Builds the icon; it shows once the first image is set. One tray icon per process.
Status create_tray_icon(TrayIconOptions options);
bool tray_icon_exists();

// An image as a PNG file. The icon switches to it and the file it showed before is removed.
void set_tray_icon_png(const std::string& png_path);
void set_tray_icon_tooltip(const std::string& text);
void set_tray_menu_entry(const std::string& id, const std::string& text, bool enabled);

// A folder for the icon's image files, private to the user (created 0700).
Result<std::string> tray_image_folder();

}  // namespace pemrow::platform
