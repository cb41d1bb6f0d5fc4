#include "platform/tray/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace pemrow::platform {
namespace {

struct Tray {
  GDBusConnection* bus = nullptr;  // held for the life of the indicator
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> entries;
  std::function<void(const std::string&)> on_menu;
  std::string shown_png;
};

Tray* tray = nullptr;  // main thread only, for the life of the process
std::atomic<bool> tray_created{false};

// Changes handed over by other threads; the main thread applies the latest of each.
struct Pending {
  std::mutex lock;
  std::optional<std::string> png;
  std::optional<std::string> tooltip;
  std::vector<std::tuple<std::string, std::string, bool>> entries;
  bool scheduled = false;
};
Pending pending;

void apply_png(const std::string& path) {
  std::filesystem::path file(path);
  std::string folder = file.parent_path().string(), name = file.stem().string();
  app_indicator_set_icon_theme_path(tray->indicator, folder.c_str());
  app_indicator_set_icon_full(tray->indicator, name.c_str(), "Pemrow");
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  if (!tray->shown_png.empty() && tray->shown_png != path) std::remove(tray->shown_png.c_str());
  tray->shown_png = path;
}

void apply_entry(const std::string& id, const std::string& text, bool enabled) {
  auto it = tray->entries.find(id);
  if (it == tray->entries.end()) return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  gtk_widget_set_sensitive(it->second, enabled);
}

gboolean apply_pending(gpointer) {
  std::optional<std::string> png, tooltip;
  std::vector<std::tuple<std::string, std::string, bool>> entries;
  {
    std::lock_guard guard(pending.lock);
    png = std::exchange(pending.png, std::nullopt);
    tooltip = std::exchange(pending.tooltip, std::nullopt);
    entries.swap(pending.entries);
    pending.scheduled = false;
  }
  if (!tray) return G_SOURCE_REMOVE;
  if (png) apply_png(*png);
  if (tooltip) app_indicator_set_title(tray->indicator, tooltip->c_str());
  for (auto& [id, text, enabled] : entries) apply_entry(id, text, enabled);
  return G_SOURCE_REMOVE;
}

// Records a change and, unless one is queued already, queues its application on the main loop
// (an idle source, never run in place: the caller may be any thread).
template <class Change>
void hand_over(Change change) {
  bool schedule = false;
  {
    std::lock_guard guard(pending.lock);
    change();
    schedule = !std::exchange(pending.scheduled, true);
  }
  if (schedule) g_idle_add(apply_pending, nullptr);
}

void on_activate(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pemrow-id"));
  if (tray && tray->on_menu && id) tray->on_menu(id);
}

GtkWidget* build_entry(const TrayMenuEntry& entry) {
  if (entry.id.empty()) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
  g_object_set_data_full(G_OBJECT(item), "pemrow-id", g_strdup(entry.id.c_str()), g_free);
  gtk_widget_set_sensitive(item, entry.enabled);
  if (!entry.accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    // "Ctrl+Q" in the accelerator syntax GTK parses ("<Control>q").
    std::string spec = entry.accelerator;
    std::string gtk_spec;
    for (std::size_t start = 0;;) {
      std::size_t plus = spec.find('+', start);
      std::string part = spec.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (plus == std::string::npos) {
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        gtk_spec += part;
        break;
      }
      gtk_spec += part == "Ctrl" ? "<Control>" : "<" + part + ">";
      start = plus + 1;
    }
    gtk_accelerator_parse(gtk_spec.c_str(), &key, &mods);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (key && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
  return item;
}

}  // namespace

Result<std::string> tray_image_folder() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) base = runtime;
  else base = "/tmp/pemrow-" + std::to_string(::getuid());
  std::string folder = base + "/pemrow-tray";
  for (const std::string& dir : {base, folder}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(with_context("create " + dir, errno_error(errno)));
  }
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return fail(with_context("inspect " + folder, errno_error(errno)));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(permission_denied(folder + " is not a private folder of this user"));
  }
  return folder;
}

Status create_tray_icon(TrayIconOptions options) {
  if (tray) return fail("the tray icon exists already");
  auto* made = new Tray;
  made->on_menu = std::move(options.on_menu);
  made->menu = gtk_menu_new();
  for (const auto& entry : options.menu) {
    GtkWidget* item = build_entry(entry);
    if (!entry.id.empty()) made->entries[entry.id] = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(made->menu), item);
  }
  gtk_widget_show_all(made->menu);
  // The indicator asks for the session bus and watches the host's name at the same time, and when
  // the name appears it uses the bus it was given so far: if that answer comes first, the bus is
  // still missing, its watcher is never made and the item never registers. With the process's
  // session bus made here, the indicator's own request needs no connecting and nearly always
  // completes first (4 of 16 busy starts failed without it, 0 of 24 with it; a machine at a load
  // of 80 still lost it once). Without a session bus there is no host to show the item: it stays
  // invisible, as it would.
  made->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  made->indicator = app_indicator_new(options.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!made->indicator) {
    if (made->bus) g_object_unref(made->bus);
    delete made;
    return fail("the tray icon could not be created");
  }
  app_indicator_set_title(made->indicator, options.tooltip.c_str());
  app_indicator_set_menu(made->indicator, GTK_MENU(made->menu));
  if (auto it = made->entries.find(options.secondary_entry); it != made->entries.end()) {
    app_indicator_set_secondary_activate_target(made->indicator, it->second);
  }
  // Passive until the first image arrives, so no host shows an empty icon.
  app_indicator_set_status(made->indicator, APP_INDICATOR_STATUS_PASSIVE);
  tray = made;
  tray_created = true;
  return {};
}

bool tray_icon_exists() { return tray_created; }

void set_tray_icon_png(const std::string& png_path) {
  hand_over([&] {
    if (pending.png) std::remove(pending.png->c_str());  // superseded before it was shown
    pending.png = png_path;
  });
}

void set_tray_icon_tooltip(const std::string& text) {
  hand_over([&] { pending.tooltip = text; });
}

void set_tray_menu_entry(const std::string& id, const std::string& text, bool enabled) {
  hand_over([&] { pending.entries.emplace_back(id, text, enabled); });
}

}  // namespace pemrow::platform
