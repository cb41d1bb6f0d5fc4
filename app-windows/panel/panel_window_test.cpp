/*
 * Drives the panel functions against a real GTK window in a desktop session, then checks the
 * action dispatch with callbacks that only write to a log. The window tests go through
 * toggle_panel and panel_resize with hooks that build a plain GTK window and record each viewer
 * change. Window changes take effect through the event loop, so the tests spin until the expected
 * state is reached before they check what follows from it.
 */
#include "app-windows/panel/panel_window.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/tray/window_geometry.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/desktop_session/status_notifier_host.h"
#include "tests/test_env/test_env.h"

namespace pemrow::panel {
namespace {

using testing::StatusNotifierHost;

// The panel window as the window shell builds it: hidden, undecorated, on top, tagged by label.
Status create_test_panel(std::function<void(PanelWindowEvent)> events) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The focus test below recognises the panel among all toplevel windows by this tag.
  g_object_set_data(G_OBJECT(window), "pemrow-label", const_cast<char*>("panel"));
  gtk_window_set_title(GTK_WINDOW(window), "Pemrow");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 420);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  // Both signal handlers share this heap copy, as a C callback can carry only a plain pointer. The
  // window's destroy handler owns the release.
  auto* listener = new std::function<void(PanelWindowEvent)>(std::move(events));
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                     (*static_cast<std::function<void(PanelWindowEvent)>*>(user))(PanelWindowEvent::focus_lost);
                     // FALSE lets GTK go on with its own handling of the focus change.
                     return FALSE;
                   }), listener);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                     auto* f = static_cast<std::function<void(PanelWindowEvent)>*>(user);
                     (*f)(PanelWindowEvent::destroyed);
                     delete f;
                   }), listener);
  // The window is returned unshown: showing it is left to panel_resize.
  return {};
}

// The environment and the desktop session are started once and shared by the suite, while the
// anchor and the viewer record are fresh for each test.
class PanelWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new pemrow::testing::TestEnv;
    auto started = testing::DesktopSession::start();
    ASSERT_TRUE(started) << long_text(started.error());
    // Takes the session over from the result, so TearDownTestSuite has to delete it.
    session_ = started->release();
    // GTK connects to a display when it is initialised, so this must follow the session's start.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation, so the session ends while the environment still
    // exists.
    delete session_;
    delete env_;
  }
  void TearDown() override {
    // The hooks hold a pointer to this fixture, so the window must be gone, and its destroyed
    // event delivered, before the fixture is.
    close_panel();
    StatusNotifierHost::spin_until([] { return !platform::window_exists(panel_label); });
  }

  PanelWindowHooks hooks() {
    return {create_test_panel, [this](bool on) { viewer_.push_back(on); }};
  }

  // A window of the program's own, so the panel can lose the focus to it.
  GtkWidget* other_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_widget_show_all(window);
    return window;
  }

  static pemrow::testing::TestEnv* env_;
  static testing::DesktopSession* session_;
  PanelAnchor anchors_;
  // Every set_viewer call in order: {true, false} means one opening followed by one closing.
  std::vector<bool> viewer_;
};
pemrow::testing::TestEnv* PanelWindow::env_ = nullptr;
testing::DesktopSession* PanelWindow::session_ = nullptr;

TEST_F(PanelWindow, OpensHiddenThenFitsPlacesAndShows) {
  const Rect icon{1250, 790, 1, 1};  // the bottom-right corner, where a tray sits
  toggle_panel(anchors_, hooks(), icon);
  ASSERT_TRUE(platform::window_exists(panel_label));
  EXPECT_FALSE(platform::window_visible(panel_label)) << "shown before the page reported its height";
  // The viewer goes on as soon as the window is made, before anything is visible.
  EXPECT_EQ(viewer_, std::vector<bool>{true});
  {
    std::lock_guard guard(anchors_.lock);
    ASSERT_TRUE(anchors_.anchor);
    ASSERT_TRUE(anchors_.anchor->work_area);
    EXPECT_EQ(anchors_.anchor->work_area->width, 1280);
  }

  // 50 is below the minimum, so the height becomes 120.
  panel_resize(anchors_, 50);
  ASSERT_TRUE(StatusNotifierHost::spin_until([] {
    auto frame = platform::window_frame(panel_label);
    return platform::window_visible(panel_label) && frame && frame->width == 360 && frame->height == 120;
  })) << "the panel did not become 360 x 120";
  // Centring gives x = 1250 + 0 - 180 = 1070, which is cut to 1280 - 360 - 12 = 908. Above the
  // icon, y = 790 - 120 - 12 = 658, which fits.
  Point expected = place_panel(icon, 360, 120, {0, 0, 1280, 800});
  EXPECT_EQ(expected, (Point{908, 658}));  // kept 12 inside the right edge
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto frame = platform::window_frame(panel_label);
    return frame && frame->x == expected.x && frame->y == expected.y;
  })) << "the panel is not where place_panel puts it";

  // 2000 is cut to the maximum of 900, which is taller than the 800 pixel area. Only the size is
  // checked here.
  panel_resize(anchors_, 2000);
  ASSERT_TRUE(StatusNotifierHost::spin_until([] {
    auto frame = platform::window_frame(panel_label);
    return frame && frame->width == 360 && frame->height == 900;
  })) << "the panel did not become 360 x 900";

  // A second toggle closes it, and the viewer goes off.
  toggle_panel(anchors_, hooks(), icon);
  // The second entry comes from the destroyed event and not from toggle_panel itself, so it has to
  // be waited for.
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return viewer_.size() == 2; }));
  EXPECT_FALSE(platform::window_exists(panel_label));
  EXPECT_EQ(viewer_, (std::vector<bool>{true, false}));
}

TEST_F(PanelWindow, ResizeWithoutAPanelDoesNothing) {
  // No window was opened, so the call returns before it touches the anchor or the viewer.
  panel_resize(anchors_, 300);
  EXPECT_FALSE(platform::window_exists(panel_label));
  EXPECT_TRUE(viewer_.empty());
}

TEST_F(PanelWindow, ClosesOnFocusLossOnlyOnceShown) {
  toggle_panel(anchors_, hooks(), {600, 790, 1, 1});
  GtkWidget* other = other_window();
  // Once the other window holds the focus, whatever the panel was told of losing it has been
  // handled (the server reports a focus leaving before the one arriving).
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    GdkWindow* shown = gtk_widget_get_window(other);
    if (!shown || (gdk_window_get_state(shown) & GDK_WINDOW_STATE_WITHDRAWN)) return false;  // not viewable yet
    if (gtk_window_has_toplevel_focus(GTK_WINDOW(other))) return true;
    // Asked again on each turn until the focus has really arrived.
    gtk_window_present(GTK_WINDOW(other));
    return false;
  })) << "the other window never got the focus";
  EXPECT_TRUE(platform::window_exists(panel_label)) << "a hidden panel was closed on focus loss";

  // From here on the panel counts as shown, so the next focus loss must close it.
  panel_resize(anchors_, 400);
  ASSERT_TRUE(StatusNotifierHost::spin_until([] {
    GtkWindow* focused = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      // The panel must really hold the focus first, or there would be no loss to report when the
      // other window takes it.
      if (gtk_window_has_toplevel_focus(GTK_WINDOW(it->data)) && g_object_get_data(G_OBJECT(it->data), "pemrow-label")) {
        focused = GTK_WINDOW(it->data);
      }
    }
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(all);
    return focused != nullptr;
  })) << "the shown panel never got the focus";
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(StatusNotifierHost::spin_until([] { return !platform::window_exists(panel_label); }))
      << "the panel stayed after losing the focus";
  // Closing by focus loss turns the viewer off exactly once, just as a toggle does.
  EXPECT_EQ(viewer_, (std::vector<bool>{true, false}));
  gtk_widget_destroy(other);
}

// Each callback logs a word of its own, so a row checks both which callbacks ran and in what
// order. Closing comes before the follow-up action.
TEST(PanelActions, EachActionDoesItsPart) {
  std::vector<std::string> log;
  PanelActions actions{
      .close_panel = [&] { log.push_back("close"); },
      .open_main_window = [&] { log.push_back("main"); },
      .open_settings_window = [&] { log.push_back("settings"); },
      .quit = [&] { log.push_back("quit"); },
      .expand = [&] { log.push_back("expand"); },
      .start_engine = [&] { log.push_back("vm.start"); },
      .stop_all_containers = [&] { log.push_back("stopAll"); },
      .show_updates = [&] { log.push_back("updates"); },
      .select = [&](const std::string& id) { log.push_back("select " + id); },
      .run_action = [&](const std::string& a) { log.push_back("run " + a); },
  };
  struct Row {
    const char* action;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"open", {"close", "main"}},
      {"quit", {"quit"}},
      {"close", {"close"}},
      {"expand", {"expand"}},
      {"settings", {"close", "settings"}},
      {"vm.start", {"vm.start"}},
      {"stopAllContainers", {"close", "stopAll"}},
      {"app.install-update", {"close", "updates"}},
      {"select:abc", {"close", "main", "select abc"}},
      {"select:", {"close", "main", "select "}},
      {"wsl.install", {"close", "run wsl.install"}},
  };
  for (const auto& row : rows) {
    log.clear();
    perform_panel_action(actions, row.action);
    EXPECT_EQ(log, row.expected) << row.action;
  }
  // perform_panel_action would act on each of these, so an empty log shows that the shortcut
  // filter stopped them.
  for (const char* ignored : {"close", "search", "expand", "vm.start"}) {
    log.clear();
    perform_keyboard_shortcut(actions, ignored);
    EXPECT_TRUE(log.empty()) << ignored;
  }
  log.clear();
  // An accepted shortcut takes the same path as the page's action, including the closing of the
  // panel.
  perform_keyboard_shortcut(actions, "settings");
  EXPECT_EQ(log, (std::vector<std::string>{"close", "settings"}));
}

}  // namespace
}  // namespace pemrow::panel
