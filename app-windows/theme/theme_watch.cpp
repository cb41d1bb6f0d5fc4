#include "app-windows/theme/theme_watch.h"

#include <gio/gio.h>
#include <pthread.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/registry.h"

namespace pemrow::theme {
namespace {

struct Watch {
  std::function<void()> on_change;
};

void on_settings_changed(GSettings*, const gchar* key, gpointer user) {
  std::string_view name = key ? key : "";
  if (name == "color-scheme" || name == "gtk-theme") static_cast<Watch*>(user)->on_change();
}

void on_store_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer user) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_RENAMED:
      static_cast<Watch*>(user)->on_change();
      break;
    default:
      break;
  }
}

GSettings* watched_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (!schema) return nullptr;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

// The thread's body: its own main context, so the signals of both sources are delivered here.
void watch(std::shared_ptr<Watch> state) {
  pthread_setname_np(pthread_self(), "theme-watch");
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);

  GSettings* settings = watched_settings();
  if (settings) {
    g_signal_connect(settings, "changed", G_CALLBACK(on_settings_changed), state.get());
    // GSettings reports changes only of keys that were read since it was made.
    for (const char* key : {"color-scheme", "gtk-theme"}) {
      if (GVariant* value = g_settings_get_value(settings, key)) g_variant_unref(value);
    }
  }
  // The store's folder is made first, as its writers make it: GLib looks for a missing folder every
  // four seconds, which would wake an idle program for nothing.
  std::error_code ec;
  std::filesystem::create_directories(platform::registry_file().parent_path(), ec);
  GFile* store = g_file_new_for_path(platform::registry_file().c_str());
  GFileMonitor* monitor = g_file_monitor_file(store, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (monitor) {
    g_file_monitor_set_rate_limit(monitor, 0);
    g_signal_connect(monitor, "changed", G_CALLBACK(on_store_changed), state.get());
  }
  if (settings || monitor) {
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);  // for the life of the process
    g_main_loop_unref(loop);
  }
  if (monitor) g_object_unref(monitor);
  g_object_unref(store);
  if (settings) g_object_unref(settings);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

Status start_theme_watch_thread(std::function<void()> on_change) {
  auto state = std::make_shared<Watch>(Watch{std::move(on_change)});
  try {
    std::thread(watch, std::move(state)).detach();
  } catch (const std::system_error& e) {
    return fail(system_error(e.code().value(), e.what()));
  }
  return {};
}

}  // namespace pemrow::theme
