/*
 * Builds a GTK menu for a labelled window and passes the id of the chosen item to the registered
 * listeners. A request from any thread is handed to the main thread, where the owner window is
 * looked up and the menu filled and popped up. Each item carries its own copy of its id, which the
 * activate handler reads and dispatches. The listener list is shared between threads and guarded
 * by a mutex.
 */
#include "app-windows/commands/context_menu.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/shell/main_thread.h"

namespace pemrow {

namespace {

std::mutex listeners_lock;
std::vector<MenuListener>& listeners() {
  static std::vector<MenuListener> all;
  return all;
}

#ifdef PEMROW_TEST_HOOKS
std::mutex last_menu_lock;
std::vector<MenuEntry> last_menu;
#endif

GtkWidget* window_widget(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = toplevels; it; it = it->next) {
    const char* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(it->data), "pemrow-label"));
    if (tag && label == tag) {
      found = GTK_WIDGET(it->data);
      break;
    }
  }
  // Frees the list only; the windows in it are not owned here.
  g_list_free(toplevels);
  return found;
}

void on_activate(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pemrow-menu-id"));
  if (id) dispatch_menu_event(id);
}

void popup(const std::string& window, const std::vector<MenuEntry>& entries) {
  GtkWidget* owner = window_widget(window);
  if (!owner) return;
  GtkWidget* menu = gtk_menu_new();
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = entry.id ? gtk_menu_item_new_with_label(entry.label.c_str()) : gtk_separator_menu_item_new();
    if (entry.id) {
      // The entries are gone by the time the user chooses, so the item owns a copy, freed along
      // with it. Separators have no id and get no handler.
      g_object_set_data_full(G_OBJECT(item), "pemrow-menu-id", g_strdup(entry.id->c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
      gtk_widget_set_sensitive(item, entry.enabled);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), owner, nullptr);
  // The menu is destroyed with its owner, or when it closes.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
    // GTK emits "deactivate" before the chosen item's "activate", so destroying the menu right
    // here would lose the item before its id is dispatched. The idle callback runs after both.
    g_idle_add(+[](gpointer m) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(m));
      return G_SOURCE_REMOVE;
    }, shell);
  }), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

}  // namespace

void show_context_menu(const std::string& window, std::vector<MenuEntry> entries) {
#ifdef PEMROW_TEST_HOOKS
  {
    std::lock_guard lock(last_menu_lock);
    last_menu = entries;
  }
#endif
  shell::run_on_main([window, entries = std::move(entries)] { popup(window, entries); });
}

void add_menu_listener(MenuListener listener) {
  std::lock_guard lock(listeners_lock);
  listeners().push_back(std::move(listener));
}

void dispatch_menu_event(const std::string& id) {
  std::vector<MenuListener> copy;
  {
    // The lock covers only the copy, so a listener may register another one without deadlock; the
    // newcomer first hears the next id.
    std::lock_guard lock(listeners_lock);
    copy = listeners();
  }
  for (const MenuListener& listener : copy) listener(id);
}

#ifdef PEMROW_TEST_HOOKS
std::vector<MenuEntry> last_shown_menu() {
  std::lock_guard lock(last_menu_lock);
  return last_menu;
}
#endif

}  // namespace pemrow
