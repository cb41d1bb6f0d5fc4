#pragma once
// What a test sees of the X server's windows: the viewable top-level windows of a title, and the
// close a user asks for through a window's title bar.

#include <memory>
#include <string>
#include <vector>

namespace pemrow::testing {

struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
};

class XWindows {
 public:
  static std::unique_ptr<XWindows> open();  // none without a display
  ~XWindows();

  std::vector<WindowFrame> viewable(const std::string& title);
  // Asks each viewable window of that title and width to close (WM_DELETE_WINDOW, as a window
  // manager sends it); the number of windows asked.
  int close(const std::string& title, int width);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::testing
