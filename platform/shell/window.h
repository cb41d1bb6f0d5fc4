#pragma once
// Windows are named by label (main, settings, panel, troubleshooting): at most one of each.

#include <functional>
#include <optional>
#include <string>

namespace pemrow::shell {

struct WindowOptions {
  std::string label;
  std::string page;  // asset path such as "index.html"
  std::string title;
  int width = 800;   // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

enum class WindowEvent { close_requested, destroyed, focus_lost };

using WindowListener = std::function<void(WindowEvent)>;

enum class WindowOp { unminimize, show, focus, hide, close };

}  // namespace pemrow::shell
