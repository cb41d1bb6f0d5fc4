/*
 * Looks at an X display from the outside, over a connection of its own, and asks windows on it to
 * close. Lookups start from the root window's direct children and keep those that are mapped and
 * viewable; one path then matches a title for a visitor, the other gathers title, frame and icons
 * of every such window. Each call queries the server afresh, so results are snapshots and a window
 * may be gone by the time the caller uses its entry.
 */
#include "tests/desktop_session/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pemrow::testing {

// Keeps Xlib's types and macros out of the header; the display is opened in open() and closed by
// the destructor.
struct XWindows::Impl {
  Display* display = nullptr;
};

std::unique_ptr<XWindows> XWindows::open() {
  // Windows come and go while the test looks at them: a vanished window is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // The handler above applies to the whole process. Xlib's default one would exit on an error such
  // as BadWindow; with this one the failing call returns its failure value and the callers below
  // skip that window.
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

// The images of _NET_WM_ICON: width, height, then width * height pixels, one after another. Xlib
// hands 32-bit items of a property as longs.
std::vector<WindowIcon> icons_of(Display* display, Window window) {
  std::vector<WindowIcon> icons;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units. A window without the property still yields Success but
  // no data, hence the second test.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 24, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) != Success || !data) {
    return icons;
  }
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
    WindowIcon icon{static_cast<int>(items[at]), static_cast<int>(items[at + 1]), {}};
    const unsigned long pixels = static_cast<unsigned long>(icon.width) * icon.height;
    at += 2;
    // An image whose pixels run past the property is dropped, along with the rest. With 2, 2 and
    // four pixels, count is 6 and `at` goes 0, 2, 6; with count 5, 2 + 4 exceeds it and the loop
    // ends.
    if (at + pixels > count) break;
    for (unsigned long i = 0; i < pixels; ++i) icon.argb.push_back(static_cast<std::uint32_t>(items[at + i]));
    at += pixels;
    icons.push_back(std::move(icon));
  }
  XFree(data);
  return icons;
}

std::string title_of(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// Titles must match exactly, and a window without a name matches none, not even an empty title.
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

std::vector<TopWindow> XWindows::viewable_windows() {
  std::vector<TopWindow> found;
  Display* display = impl_->display;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    // Unnamed windows are listed too, with an empty title.
    found.push_back(TopWindow{title_of(display, children[i]),
                              WindowFrame{attributes.x, attributes.y, attributes.width, attributes.height},
                              icons_of(display, children[i])});
  }
  if (children) XFree(children);
  return found;
}

int XWindows::close(const std::string& title, int width) {
  Display* display = impl_->display;
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int asked = 0;
  each_viewable(display, title, [&](Window window, const WindowFrame& frame) {
    // Width tells apart windows that share a title.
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
  // XSendEvent only queues the request, so without the flush it could sit in the client's buffer.
  // The count says how many were asked, not how many have closed.
  XFlush(display);
  return asked;
}

}  // namespace pemrow::testing
