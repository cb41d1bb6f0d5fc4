#include "platform/tray/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  GtkWidget* menu = nullptr;  // ours as well as the indicator's, so a re-made indicator takes it over
  std::map<std::string, GtkWidget*> entries;
  std::function<void(const std::string&)> on_menu;
  std::string id, title;
  GtkWidget* secondary = nullptr;
  std::string shown_png;
  bool remake_queued = false;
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

void show_png(AppIndicator* indicator, const std::string& path) {
  std::filesystem::path file(path);
  std::string folder = file.parent_path().string(), name = file.stem().string();
  app_indicator_set_icon_theme_path(indicator, folder.c_str());
  app_indicator_set_icon_full(indicator, name.c_str(), "Pemrow");
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

void apply_png(const std::string& path) {
  show_png(tray->indicator, path);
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
  if (tooltip) {
    tray->title = *tooltip;
    app_indicator_set_title(tray->indicator, tooltip->c_str());
  }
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

// An indicator showing what the tray shows now: its menu, title, middle-click entry and image.
// Passive until the first image arrives, so no host shows an empty icon.
AppIndicator* make_indicator(const Tray& shown) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator = app_indicator_new(shown.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!indicator) return nullptr;
  app_indicator_set_title(indicator, shown.title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(shown.menu));
  if (shown.secondary) app_indicator_set_secondary_activate_target(indicator, shown.secondary);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  if (!shown.shown_png.empty()) show_png(indicator, shown.shown_png);
  return indicator;
}

// The indicator asks for the session bus and watches the host's name at the same time; when the
// name's answer comes first it asks GLib for the host's proxy on a bus it does not have yet. GLib
// refuses that with a critical and nothing else, and that indicator never registers. The refusal
// is the one sign of it, so the tray listens for it and puts a new indicator in the old one's place
// (its own answers race the same way, and are caught the same way). The critical is still logged.
gboolean remake_indicator(gpointer) {
  if (!tray) return G_SOURCE_REMOVE;
  tray->remake_queued = false;
  gboolean connected = FALSE;
  g_object_get(tray->indicator, "connected", &connected, nullptr);
  if (connected) return G_SOURCE_REMOVE;
  AppIndicator* made = make_indicator(*tray);
  if (!made) return G_SOURCE_REMOVE;
  // The lost indicator still holds a reference to itself (for the answer that never comes), so
  // it is disposed by hand: that takes its item and menu off the bus before the new one exports them.
  g_object_run_dispose(G_OBJECT(tray->indicator));
  g_object_unref(tray->indicator);
  tray->indicator = made;
  return G_SOURCE_REMOVE;
}

bool is_lost_registration(const gchar* message) {
  return message && g_str_has_prefix(message, "g_dbus_proxy_new:") && std::strstr(message, "G_IS_DBUS_CONNECTION");
}

void on_gio_critical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (!is_lost_registration(message)) return;
  // The indicator's callbacks run on the main thread, as this does; the new indicator is made
  // once the library has returned.
  if (tray && !std::exchange(tray->remake_queued, true)) g_idle_add(remake_indicator, nullptr);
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
  made->id = options.id;
  made->title = options.tooltip;
  made->menu = gtk_menu_new();
  g_object_ref_sink(made->menu);
  for (const auto& entry : options.menu) {
    GtkWidget* item = build_entry(entry);
    if (!entry.id.empty()) made->entries[entry.id] = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(made->menu), item);
  }
  gtk_widget_show_all(made->menu);
  if (auto it = made->entries.find(options.secondary_entry); it != made->entries.end()) made->secondary = it->second;
  // With the process's session bus made here, the indicator's own request for it needs no
  // connecting and nearly always wins the race described above remake_indicator. Without a
  // session bus there is no host to show the item: it stays invisible, as it would.
  made->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  g_log_set_handler("GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    on_gio_critical, nullptr);
  made->indicator = make_indicator(*made);
  if (!made->indicator) {
    if (made->bus) g_object_unref(made->bus);
    g_object_unref(made->menu);
    delete made;
    return fail("the tray icon could not be created");
  }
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
