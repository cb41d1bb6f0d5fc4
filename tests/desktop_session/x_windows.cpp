#include "tests/desktop_session/x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pemrow::testing {

struct XWindows::Impl {
  Display* display = nullptr;
};

std::unique_ptr<XWindows> XWindows::open() {
  // Windows come and go while the test looks at them: a vanished window is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  std::unique_ptr<XWindows> windows(new XWindows);
  windows->impl_ = std::make_unique<Impl>();
  windows->impl_->display = display;
  return windows;
}

XWindows::~XWindows() {
  if (!impl_) return;
  XCloseDisplay(impl_->display);
}

namespace {

template <class Visit>
void each_viewable(Display* display, const std::string& title, Visit visit) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    bool titled = XFetchName(display, children[i], &name) && name && title == name;
    if (name) XFree(name);
    if (titled) visit(children[i], WindowFrame{attributes.x, attributes.y, attributes.width, attributes.height});
  }
  if (children) XFree(children);
}

}  // namespace

std::vector<WindowFrame> XWindows::viewable(const std::string& title) {
  std::vector<WindowFrame> found;
  each_viewable(impl_->display, title, [&](Window, const WindowFrame& frame) { found.push_back(frame); });
  return found;
}

int XWindows::close(const std::string& title, int width) {
  Display* display = impl_->display;
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int asked = 0;
  each_viewable(display, title, [&](Window window, const WindowFrame& frame) {
    if (frame.width != width) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    asked += 1;
  });
  XFlush(display);
  return asked;
}

}  // namespace pemrow::testing
