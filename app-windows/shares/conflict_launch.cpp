/*
 * Decides whether a conflict copy may be opened, and hands commands and requests to the desktop
 * through GLib. conflict_open_argv checks the file and builds the command without starting it.
 * spawn_detached runs whatever it is given, so the check has to come first. Revealing a file takes
 * another way, over the session bus with an escaped URI.
 */
#include "app-windows/shares/conflict_launch.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/child_environment.h"

namespace pemrow::shares {

namespace {

// Types a desktop runs (or hands to an interpreter) when asked to open them.
constexpr std::array<std::string_view, 24> runnable_types = {
    "sh",  "bash", "zsh", "csh", "ksh", "fish", "py",  "pyw", "pl",      "rb",       "php", "js",
    "jar", "exe",  "msi", "bat", "cmd", "com",  "ps1", "vbs", "desktop", "appimage", "run", "bin"};

// Cuts to the last path part first, so the dot in "/a.b/file" is not taken for an extension.
// "/x/Run.SH" gives "sh", and a name without a dot gives an empty text.
std::string lower_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = leaf.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = leaf.substr(dot + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

std::optional<std::vector<std::string>> conflict_open_argv(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself and not its target, so the next test turns links away. A path
  // that cannot be read is refused too.
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // One run bit for anyone is enough: mode 0654 is refused for the group's bit.
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return std::nullopt;
  const std::string ext = lower_extension(path);
  if (std::find(runnable_types.begin(), runnable_types.end(), ext) != runnable_types.end()) return std::nullopt;
  return std::vector<std::string>{"xdg-open", path};
}

std::string file_uri(const std::string& path) {
  // Only "/" stays as it is: quotes, spaces, "%", "#" and "?" never reach the file manager bare.
  gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string uri = std::string("file://") + escaped;
  g_free(escaped);
  return uri;
}

void spawn_detached(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  // Borrows the strings of `argv`, which outlive the call below. The closing null marks the end of
  // the list for GLib.
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  platform::ChildEnvironment environment;
  GError* error = nullptr;
  // The search flag lets a bare name such as "xdg-open" be found on the PATH. No flag asks to keep
  // the child, so GLib reaps it itself.
  g_spawn_async(nullptr, args.data(), environment.entries(), GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
                nullptr, nullptr, &error);
  if (error) g_error_free(error);
}

void show_in_file_manager(const std::string& path) {
  GError* error = nullptr;
  // Waits for the connection; without a session bus the request is dropped.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(path).c_str());
  // g_variant_new takes over the builder's contents, so `uris` needs no clearing. With no callback
  // given, the call does not wait and its result is ignored.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace pemrow::shares
