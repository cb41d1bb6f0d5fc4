#pragma once
// What a test sees of the X server's windows: the viewable top-level windows of a title, and the
// icons each carries for the task switcher (_NET_WM_ICON), and the close a user asks for through
// a window's title bar.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pemrow::testing {

struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
};

// One image of a window's icon: rows of 0xAARRGGBB, straight alpha.
struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

struct TopWindow {
  std::string title;
  WindowFrame frame;
  std::vector<WindowIcon> icons;
};

class XWindows {
 public:
  static std::unique_ptr<XWindows> open();  // none without a display
  ~XWindows();

  std::vector<WindowFrame> viewable(const std::string& title);
  // Every viewable top-level window, whatever its title.
  std::vector<TopWindow> viewable_windows();
  // Asks each viewable window of that title and width to close (WM_DELETE_WINDOW, as a window
  // manager sends it); the number of windows asked.
  int close(const std::string& title, int width);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::testing
