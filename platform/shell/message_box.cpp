/*
 * Asks the user a Yes/No question through a GTK message dialog, either in a nested loop that
 * returns the answer or with a callback. Both ways first note the question for test builds, then
 * take a scripted answer if one is queued, and build a dialog only when none is. The scripted
 * answers and the noted questions each have their own lock, since a call may come from another
 * thread.
 */
#include "platform/shell/message_box.h"

#include <gtk/gtk.h>

#include <deque>
#include <mutex>

#include "platform/shell/main_thread.h"

namespace pemrow::shell {
namespace {

std::mutex scripted_lock;
std::deque<bool> scripted_answers;

#if PEMROW_TEST_HOOKS
std::mutex asked_lock;
std::vector<AskedBox> asked;

void note_asked(const std::optional<std::string>& owner, const std::string& caption, const std::string& message) {
  std::lock_guard guard(asked_lock);
  asked.push_back({owner, caption, message});
}
#else
void note_asked(const std::optional<std::string>&, const std::string&, const std::string&) {}
#endif

// Takes the front answer off the queue, so each one serves a single box. With {true, false}
// queued, the third question is the first to need a real box.
std::optional<bool> scripted_answer() {
  std::lock_guard guard(scripted_lock);
  if (scripted_answers.empty()) return std::nullopt;
  bool answer = scripted_answers.front();
  scripted_answers.pop_front();
  return answer;
}

// The open window with that label; none when it has closed meanwhile.
GtkWindow* owner_of(const std::optional<std::string>& label) {
  if (!label) return nullptr;
  GtkWindow* found = nullptr;
  GList* list = gtk_window_list_toplevels();
  for (GList* item = list; item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "pemrow-label"));
    if (window_label && *label == window_label) found = window;
  }
  g_list_free(list);
  return found;
}

GtkWidget* make_box(const std::optional<std::string>& owner, const std::string& caption, const std::string& message) {
  // The message goes in as an argument to "%s", so a percent sign in it is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(owner_of(owner), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  return dialog;
}

}  // namespace

void answer_boxes_with(std::deque<bool> answers) {
  std::lock_guard guard(scripted_lock);
  scripted_answers = std::move(answers);
}

bool ask_yes_no(const std::optional<std::string>& owner_window, const std::string& caption, const std::string& message) {
  note_asked(owner_window, caption, message);
  if (auto answer = scripted_answer()) return *answer;
  // A dialog can only run on the main thread, so a call from elsewhere counts as No unless a
  // scripted answer was taken.
  if (!on_main_thread()) return false;
  GtkWidget* dialog = make_box(owner_window, caption, message);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the box without a choice gives another response code, which counts as No.
  return response == GTK_RESPONSE_YES;
}

void ask_yes_no_async(const std::optional<std::string>& owner_window, const std::string& caption,
                      const std::string& message, std::function<void(bool)> done) {
  run_on_main([owner_window, caption, message, done = std::move(done)]() mutable {
    note_asked(owner_window, caption, message);
    if (auto answer = scripted_answer()) {
      done(*answer);
      return;
    }
    GtkWidget* dialog = make_box(owner_window, caption, message);
    // The signal's closure owns this copy. GLib keeps a closure alive while it runs, so the
    // handler can destroy the dialog first and still call it.
    auto* held = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
          auto* callback = static_cast<std::function<void(bool)>*>(data);
          gtk_widget_destroy(GTK_WIDGET(dialog));
          (*callback)(response == GTK_RESPONSE_YES);
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
  });
}

#if PEMROW_TEST_HOOKS
std::vector<AskedBox> asked_boxes() {
  std::lock_guard guard(asked_lock);
  return asked;
}
#endif

}  // namespace pemrow::shell
