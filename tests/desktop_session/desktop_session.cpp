/*
 * Starts a message bus and then a virtual X server, learns from the first line each prints where
 * to reach it, and points the process environment at both. The environment belongs to the whole
 * process, so sessions that overlap must end in the reverse order of their start.
 */
#include "tests/desktop_session/desktop_session.h"

#include <unistd.h>

#include <cstdlib>

namespace pemrow::testing {
namespace {

// The first line a child writes; an end of its output before the line fails.
Result<std::string> first_line(platform::OwnedHandle& pipe) {
  std::string line;
  while (true) {
    // Read byte by byte, so nothing after the line is taken from the pipe.
    char c;
    ssize_t n = ::read(pipe.get(), &c, 1);
    if (n <= 0) return fail("the child closed its output");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Result<std::unique_ptr<DesktopSession>> DesktopSession::start() {
  std::unique_ptr<DesktopSession> session(new DesktopSession);
  auto bus = platform::spawn_child({.program = "dbus-daemon", .args = {"--session", "--nofork", "--nosyslog", "--print-address=1"}});
  if (!bus) return fail(with_context("start dbus-daemon", bus.error()));
  session->bus_ = std::move(*bus);
  auto address = first_line(session->bus_.stdout_pipe());
  if (!address) return fail(with_context("read the bus address", address.error()));
  session->bus_address_ = *address;

  // With -displayfd the server picks a free display itself and writes its number to the given
  // descriptor, here its standard output.
  auto x = platform::spawn_child({.program = "Xvfb", .args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"}});
  if (!x) return fail(with_context("start Xvfb", x.error()));
  session->x_server_ = std::move(*x);
  auto number = first_line(session->x_server_.stdout_pipe());
  if (!number) return fail(with_context("read the display number", number.error()));
  // A printed "7" becomes the display ":7".
  session->display_ = ":" + *number;

  // The flags tell a variable that was unset from one that was empty, so that the destructor can
  // remove the first and restore the second.
  if (const char* d = std::getenv("DISPLAY")) session->had_display_ = true, session->saved_display_ = d;
  if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS")) session->had_bus_ = true, session->saved_bus_ = b;
  setenv("DISPLAY", session->display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", session->bus_address_.c_str(), 1);
  return session;
}

DesktopSession::~DesktopSession() {
  if (had_display_) setenv("DISPLAY", saved_display_.c_str(), 1);
  else unsetenv("DISPLAY");
  if (had_bus_) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  x_server_.kill();
  bus_.kill();
}

}  // namespace pemrow::testing
