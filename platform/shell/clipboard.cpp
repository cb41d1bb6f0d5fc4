/*
 * Writes and reads plain text through GTK's clipboard selection. Off the main thread the write
 * returns an error and the read an empty string, the same result as for a clipboard without text.
 */
#include "platform/shell/clipboard.h"

#include <gtk/gtk.h>

#include "platform/shell/main_thread.h"

namespace pemrow::shell {

Status write_clipboard_text(const std::string& text) {
  if (!on_main_thread()) return fail("write the clipboard: not on the main thread");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail("write the clipboard: no clipboard");
  // GTK takes UTF-8 only; since the length is passed, a NUL byte inside the text fails here too.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("write the clipboard: the text is not UTF-8");
  }
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return {};
}

std::string read_clipboard_text() {
  if (!on_main_thread()) return {};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return {};
  // Runs the main loop while waiting, so other handlers may run before it returns.
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (!text) return {};
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace pemrow::shell
