#pragma once
// A stand-in for the desktop's tray host: it owns org.kde.StatusNotifierWatcher on the session bus,
// accepts the items that register, reads an item's properties and its dbusmenu, and clicks menu
// entries as a panel would. It runs on the calling thread's default main context, which its waits
// iterate, so a test that also runs GTK in-process keeps both going.

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "core/error/error.h"
#include "tests/test_env/eventually.h"

namespace pemrow::testing {

struct TrayItem {
  std::string id, title, status, icon_name, icon_theme_path, menu_path;
};

struct TrayMenuItem {
  int id = 0;
  std::string type;  // "separator" or empty
  std::string label;
  bool enabled = true;
  std::string shortcut;  // "Control+q" style, when the entry has one
};

// The id of the menu entry with that label; -1 when the menu has none.
int menu_item_id(const std::vector<TrayMenuItem>& menu, const std::string& label);

class StatusNotifierHost {
 public:
  static Result<std::unique_ptr<StatusNotifierHost>> start();
  ~StatusNotifierHost();

  // Iterates the default main context until `done` holds; false only when the shared limit of
  // testing::eventually ends a hung run.
  template <class Done>
  static bool spin_until(Done done) {
    return eventually([&] {
      for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
      }
      return done();
    });
  }

  bool has_item() const { return !service_.empty(); }
  Result<TrayItem> read_item();
  // Items of several processes: each process counts once (a later registration of its own
  // replaces the earlier one), in the order in which they first registered.
  std::size_t item_count() const { return items_.size(); }
  Result<TrayItem> read_item(std::size_t index);
  // The top level of the item's menu, in order.
  Result<std::vector<TrayMenuItem>> read_menu();
  // Sends the "clicked" event of a menu entry, as a host does when the user picks it.
  Status click(int id);

  // Called by the bus: an item registered.
  void registered(const std::string& sender, const std::string& service);

 private:
  StatusNotifierHost() = default;
  GDBusConnection* connection_ = nullptr;
  guint object_ = 0, name_ = 0;
  bool owned_ = false;
  struct Registered {
    std::string sender, service, path;
  };
  Result<TrayItem> read_item_at(const std::string& service, const std::string& path);
  std::string service_, path_;
  std::string menu_path_;
  std::vector<Registered> items_;
};

}  // namespace pemrow::testing
