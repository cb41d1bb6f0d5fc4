/*
 * Hands a web link to the desktop's opener as a separate process, after a check of its prefix.
 */
#include "platform/shell/open_url.h"

#include <glib.h>

#include "platform/child_environment.h"

namespace pemrow::shell {

bool is_web_link(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

bool shell_open_url(const std::string& text) {
  if (!is_web_link(text)) return false;
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(text.c_str()), nullptr};
  platform::ChildEnvironment environment;
  GError* error = nullptr;
  // True means that xdg-open was started, not that a browser opened the link; nothing waits for
  // the process.
  gboolean started = g_spawn_async(nullptr, argv, environment.entries(),
                                   GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
                                   nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return started;
}

}  // namespace pemrow::shell
