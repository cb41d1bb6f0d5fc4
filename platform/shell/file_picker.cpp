/*
 * Shows GTK's native file chooser from the main thread and hands the choice to a callback. The
 * callback travels as a heap copy in the signal's user data, and `on_response` takes it back,
 * collects the names, releases the dialog and calls it.
 */
#include "platform/shell/file_picker.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/shell/main_thread.h"

namespace pemrow::shell {
namespace {

using Done = std::function<void(std::vector<std::string>)>;

// Matches the "pemrow-label" data set on a toplevel; toplevels without it are passed over, and
// null means the chooser has no parent.
GtkWindow* window_labelled(const std::optional<std::string>& label) {
  if (!label) return nullptr;
  GList* list = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = list; item && !found; item = item->next) {
    const char* window_label = static_cast<const char*>(g_object_get_data(G_OBJECT(item->data), "pemrow-label"));
    if (window_label && *label == window_label) found = GTK_WINDOW(item->data);
  }
  // Frees only the list; the windows in it are not ours.
  g_list_free(list);
  return found;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owns the callback from here on, so this handler must run only once per dialog.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  std::vector<std::string> paths;
  // On any other response `paths` stays empty, and the callback still runs.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* name = names; name; name = name->next) {
      if (name->data && *static_cast<const char*>(name->data)) paths.emplace_back(static_cast<const char*>(name->data));
      g_free(name->data);
    }
    g_slist_free(names);
  }
  // Drops the reference from creation, which kept the dialog alive while it was shown.
  g_object_unref(dialog);
  (*done)(std::move(paths));
}

}  // namespace

void pick_upload_paths(const std::optional<std::string>& owner, const std::string& title, const std::string& accept,
                       bool folders, std::function<void(std::vector<std::string>)> done) {
  // Captures copies, so the lambda doesn't depend on the caller's strings.
  run_on_main([owner, title, accept, folders, done = std::move(done)]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_labelled(owner),
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, accept.c_str(), nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace pemrow::shell
