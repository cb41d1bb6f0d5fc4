/*
 * Plays the part of a desktop's tray: it owns the watcher name on the session bus, notes the items
 * that register, then reads their properties and menus and sends clicks as a panel would.
 * Registrations arrive as callbacks on the default main context, so they are noticed only while
 * something iterates it. The item registered last is the one that read_item without an index,
 * read_menu and click speak to. A click uses the menu path that those two reads fill in, so one of
 * them must come first.
 */
#include "tests/desktop_session/status_notifier_host.h"

#include <cstdlib>

namespace pemrow::testing {

// Gives the first entry with exactly this label, or -1 when there is none.
int menu_item_id(const std::vector<TrayMenuItem>& menu, const std::string& label) {
  for (const auto& item : menu) {
    if (item.label == label) return item.id;
  }
  return -1;
}

namespace {

// GDBus checks incoming calls against this description before it calls a handler, so on_method can
// unpack the arguments without checking their types.
constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Both methods end in an empty reply, since the caller waits for one. Registering a host needs
// nothing more, because the property below always says that a host is present.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
  auto* host = static_cast<StatusNotifierHost*>(user);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from `parameters`, which keeps ownership, so it must not be freed
    // here.
    g_variant_get(parameters, "(&s)", &service);
    host->registered(sender, service ? service : "");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer user) {
  auto* host = static_cast<StatusNotifierHost*>(user);
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  // The list shows whether there is an item, not which: it holds the fixed word "item" once,
  // however many have registered.
  if (host->has_item()) g_variant_builder_add(&items, "s", "item");
  return g_variant_builder_end(&items);
}

// There is no setter, because the interface declares its properties as read-only.
const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};

// Frees the error, so the caller must not use it afterwards.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A missing key or a value of another type gives an empty text. Object paths are accepted beside
// strings because an item's "Menu" is a path.
std::string text_of(GVariant* dict, const char* key) {
  GVariant* value = g_variant_lookup_value(dict, key, nullptr);
  if (!value) return {};
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

// A call that keeps the default main context running while it waits, so an item served by the same
// process (and thread) can answer. The call has no time limit of its own (a loaded machine answers
// late); when the shared limit ends a hung run, the call is cancelled and its answer still awaited,
// so `outcome` outlives it.
GVariant* call(GDBusConnection* connection, const std::string& service, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, GError** error) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  GCancellable* cancel = g_cancellable_new();
  g_dbus_connection_call(
      connection, service.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancel,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        auto* out = static_cast<Outcome*>(user);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
        out->done = true;
      },
      &outcome);
  // Cancelling does not end the call at once: the callback still runs later on the main context
  // and writes to `outcome`, so returning before that would leave it a dead stack address.
  if (!StatusNotifierHost::spin_until([&] { return outcome.done; })) {
    g_cancellable_cancel(cancel);
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  }
  g_object_unref(cancel);
  // Ownership of the error passes to the caller, which frees it through error_text. The reply is
  // null exactly when there is an error, and otherwise the caller must release it.
  if (outcome.error) g_propagate_error(error, outcome.error);
  return outcome.reply;
}

}  // namespace

Result<std::unique_ptr<StatusNotifierHost>> StatusNotifierHost::start() {
  std::unique_ptr<StatusNotifierHost> host(new StatusNotifierHost);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return fail("no session bus");
  GError* error = nullptr;
  // A connection of its own rather than the process's shared one, so that closing it in the
  // destructor does not cut off other users of the bus in this process.
  host->connection_ = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!host->connection_) return fail("connect to the session bus: " + error_text(error));
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, &error);
  if (!info) return fail("watcher interface: " + error_text(error));
  // Exported before the name is requested, so that whoever sees the name appear finds the object
  // there. The callbacks keep the raw host pointer, which stays valid when the unique_ptr is moved
  // to the caller.
  host->object_ = g_dbus_connection_register_object(host->connection_, "/StatusNotifierWatcher", info->interfaces[0],
                                                    &vtable, host.get(), nullptr, &error);
  // The registration holds its own reference to the interface description, so the parsed document
  // can go.
  g_dbus_node_info_unref(info);
  if (!host->object_) return fail("export the watcher: " + error_text(error));
  host->name_ = g_bus_own_name_on_connection(
      host->connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer user) { static_cast<StatusNotifierHost*>(user)->owned_ = true; }, nullptr,
      host.get(), nullptr);
  StatusNotifierHost* raw = host.get();
  // The name is granted by a callback, so the main context has to run until it arrives.
  if (!spin_until([raw] { return raw->owned_; })) return fail("the watcher's name was not granted");
  return host;
}

// Undoes the start in reverse order. Each step is guarded because a start that failed halfway also
// ends here.
StatusNotifierHost::~StatusNotifierHost() {
  if (name_) g_bus_unown_name(name_);
  if (object_) g_dbus_connection_unregister_object(connection_, object_);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void StatusNotifierHost::registered(const std::string& sender, const std::string& service) {
  // An item names either its bus name (its object then sits at the usual path) or its object path.
  if (!service.empty() && service.front() == '/') {
    service_ = sender;
    path_ = service;
  } else {
    service_ = service.empty() ? sender : service;
    path_ = "/StatusNotifierItem";
  }
  // A sender that registers again replaces its entry in place, so the indices of the other items
  // stay as they were.
  Registered made{sender, service_, path_};
  for (auto& item : items_) {
    if (item.sender == sender) {
      item = made;
      return;
    }
  }
  items_.push_back(made);
}

Result<TrayItem> StatusNotifierHost::read_item() {
  if (!has_item()) return fail("no item registered");
  auto item = read_item_at(service_, path_);
  // Kept for read_menu and click, which do not ask the item again while it is set.
  if (item) menu_path_ = item->menu_path;
  return item;
}

// Leaves the remembered menu path alone, so menu reads and clicks still go to the item registered
// last.
Result<TrayItem> StatusNotifierHost::read_item(std::size_t index) {
  if (index >= items_.size()) return fail("no item " + std::to_string(index) + " registered");
  return read_item_at(items_[index].service, items_[index].path);
}

Result<TrayItem> StatusNotifierHost::read_item_at(const std::string& service, const std::string& path) {
  GError* error = nullptr;
  GVariant* reply = call(connection_, service, path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error);
  if (!reply) return fail("read the item: " + error_text(error));
  // The reply is a tuple with one member, the dictionary of properties.
  GVariant* dict = g_variant_get_child_value(reply, 0);
  TrayItem item{text_of(dict, "Id"), text_of(dict, "Title"), text_of(dict, "Status"), text_of(dict, "IconName"),
                text_of(dict, "IconThemePath"), text_of(dict, "Menu")};
  g_variant_unref(dict);
  g_variant_unref(reply);
  return item;
}

Result<std::vector<TrayMenuItem>> StatusNotifierHost::read_menu() {
  if (menu_path_.empty()) {
    auto item = read_item();
    if (!item) return fail(item.error());
  }
  GError* error = nullptr;
  const gchar* no_names[] = {nullptr};
  // Asks from the root entry (0) to unlimited depth (-1), and the empty list of names asks for all
  // properties. The reply holds a revision and then the layout.
  GVariant* reply = call(connection_, service_, menu_path_, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_names), &error);
  if (!reply) return fail("read the menu: " + error_text(error));
  std::vector<TrayMenuItem> items;
  GVariant* layout = g_variant_get_child_value(reply, 1);  // (ia{sv}av)
  // Member 2 of the layout holds the root's children; only this top level is collected, and
  // submenus are not descended into.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child comes wrapped in a variant, which has to be opened before its id and properties
    // can be read.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    TrayMenuItem item;
    item.id = id;
    item.type = text_of(props, "type");
    item.label = text_of(props, "label");
    // The menu protocol leaves out properties that have their default value; without "enabled" the
    // item keeps the value its type starts with.
    if (GVariant* enabled = g_variant_lookup_value(props, "enabled", G_VARIANT_TYPE_BOOLEAN)) {
      item.enabled = g_variant_get_boolean(enabled);
      g_variant_unref(enabled);
    }
    if (GVariant* visible = g_variant_lookup_value(props, "visible", G_VARIANT_TYPE_BOOLEAN)) {
      bool shown = g_variant_get_boolean(visible);
      g_variant_unref(visible);
      // The type is overwritten as a mark, and the check at the end of the loop drops the entry.
      if (!shown) item.type = "hidden";
    }
    if (GVariant* shortcut = g_variant_lookup_value(props, "shortcut", G_VARIANT_TYPE("aas"))) {
      // A shortcut is a list of key combinations, each a list of keys. Only the first is kept:
      // [["Control", "Q"]] becomes "Control+Q".
      GVariant* first = g_variant_n_children(shortcut) ? g_variant_get_child_value(shortcut, 0) : nullptr;
      if (first) {
        for (gsize k = 0; k < g_variant_n_children(first); ++k) {
          const gchar* part = nullptr;
          g_variant_get_child(first, k, "&s", &part);
          if (!item.shortcut.empty()) item.shortcut += "+";
          item.shortcut += part;
        }
        g_variant_unref(first);
      }
      g_variant_unref(shortcut);
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
    if (item.type != "hidden") items.push_back(std::move(item));
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// The id comes from read_menu, for instance through menu_item_id. The reply only confirms that the
// event arrived and tells nothing of what the entry did.
Status StatusNotifierHost::click(int id) {
  GError* error = nullptr;
  // The last two arguments are the event's data, which a click does not need, and a timestamp,
  // left at 0.
  GVariant* reply = call(connection_, service_, menu_path_, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
  if (!reply) return fail("click the menu entry: " + error_text(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace pemrow::testing
