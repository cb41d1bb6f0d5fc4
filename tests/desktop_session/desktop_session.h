#pragma once
// A private desktop for one test: an X server (Xvfb) and a session bus of its own, both set in the
// environment (DISPLAY, DBUS_SESSION_BUS_ADDRESS) while the object lives, and stopped afterwards.

#include <string>

#include "core/error/error.h"
#include "platform/child_process.h"

namespace pemrow::testing {

class DesktopSession {
 public:
  static Result<std::unique_ptr<DesktopSession>> start();
  ~DesktopSession();

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

 private:
  DesktopSession() = default;
  platform::ChildProcess x_server_, bus_;
  std::string display_, bus_address_;
  std::string saved_display_, saved_bus_;
  bool had_display_ = false, had_bus_ = false;
};

}  // namespace pemrow::testing
