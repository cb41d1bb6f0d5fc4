// The yes/no box on a private desktop, with GLib's lists on malloc (see shell.cmake).

#include "platform/shell/message_box.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/shell/main_thread.h"
#include "tests/desktop_session/desktop_session.h"

namespace pemrow::shell {
namespace {

// The box's owner is the open window with the label asked for; when that window has closed
// meanwhile (a task asking for a window being closed), the box has no owner and still answers.
TEST(MessageBox, TheYesNoBoxIsOwnedByItsWindowOrByNoneOnceThatClosed) {
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  adopt_main_thread();
  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data_full(G_OBJECT(main), "pemrow-label", g_strdup("main"), g_free);
  GtkWidget* unlabelled = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  struct Case {
    std::optional<std::string> owner;
    GtkWindow* expected;
  } cases[] = {{"main", GTK_WINDOW(main)}, {"settings", nullptr}, {std::nullopt, nullptr}};
  for (const auto& c : cases) {
    std::optional<bool> answer;
    ask_yes_no_async(c.owner, "Remove", "Remove it?", [&](bool yes) { answer = yes; });
    GtkWidget* box = nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item; item = item->next) {
      if (GTK_IS_MESSAGE_DIALOG(item->data)) box = GTK_WIDGET(item->data);
    }
    g_list_free(list);
    ASSERT_NE(box, nullptr) << c.owner.value_or("(none)");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), c.expected) << c.owner.value_or("(none)");
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    EXPECT_EQ(answer, true) << c.owner.value_or("(none)");
  }
  gtk_widget_destroy(unlabelled);
  gtk_widget_destroy(main);
}

}  // namespace
}  // namespace pemrow::shell
