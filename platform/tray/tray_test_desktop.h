#pragma once
// What each tray icon case starts from: a private desktop (an X server and a session bus), GTK up
// on it, and a stand-in tray host. GTK can be initialised only once per process, and each case
// runs in a process of its own.

#include <gtk/gtk.h>

#include <memory>

#include "core/error/error.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/desktop_session/status_notifier_host.h"

namespace pemrow::platform {

struct TrayTestDesktop {
  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<testing::StatusNotifierHost> host;
};

inline Result<TrayTestDesktop> start_tray_test_desktop() {
  auto session = testing::DesktopSession::start();
  if (!session) return fail(session.error());
  if (!gtk_init_check(nullptr, nullptr)) return fail("GTK did not start on the private desktop");
  auto host = testing::StatusNotifierHost::start();
  if (!host) return fail(host.error());
  return TrayTestDesktop{std::move(*session), std::move(*host)};
}

}  // namespace pemrow::platform
