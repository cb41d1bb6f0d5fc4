#pragma once
// What a test sees of the X server's windows: the viewable top-level windows of a title.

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::testing
