/*
 * Finds the user's download folder, creating it if needed, and asks the desktop's file manager
 * over D-Bus to show a path. The first reports failure to its caller; the second is best effort
 * and returns silently.
 */
#include "platform/shell/known_folders.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace pemrow::shell {

Result<std::string> downloads_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string path = configured ? configured : std::string(g_get_home_dir()) + "/Downloads";
  // Makes only the last component, so a missing parent is an error; an existing folder is fine.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    return fail(with_context("create " + path, errno_error(errno)));
  return path;
}

namespace {
#ifdef PEMROW_TEST_HOOKS
// Guards `revealed`, which gets each path before any step that can fail, so tests need no session
// bus.
std::mutex revealed_lock;
std::vector<std::string> revealed;
#endif
}  // namespace

void reveal_in_file_manager(const std::string& path) {
#ifdef PEMROW_TEST_HOOKS
  {
    std::lock_guard guard(revealed_lock);
    revealed.push_back(path);
  }
#endif
  GError* error = nullptr;
  // Fails for a path that is not absolute.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_error_free(error);
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    g_free(uri);
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  // Doesn't wait for the call, and no callback means its outcome is ignored. The variant copies
  // the strings, so `uri` can be freed right after.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(bus);
  g_free(uri);
}

#ifdef PEMROW_TEST_HOOKS
std::vector<std::string> revealed_paths() {
  std::lock_guard guard(revealed_lock);
  return revealed;
}
#endif

}  // namespace pemrow::shell
