#pragma once
// Files dragged from the desktop over a window's web view. The page itself only ever sees the
// files' contents, never where they are; the upload needs their paths, so such drags are taken
// before the web view handles them and reported to the page step by step with their position. At
// each step the page answers whether it takes the drag at that point, and the drag's source is
// told that answer: the desktop shows a refusal where no part of the page takes files, and a drop
// there fails instead of passing for a copy. Drags that start inside the program, or that carry
// no uri-list, stay the web view's.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace pemrow::shell {

enum class DragStep { enter, over, drop, leave };

std::string_view drag_step_name(DragStep step);

struct DragReport {
  DragStep step = DragStep::over;
  // In physical pixels from the view's top left corner; 0 for `leave`.
  int x = 0;
  int y = 0;
  std::vector<std::string> paths;  // `drop` only: the local paths dropped (may be empty)
};

// Called on the main thread with each step. `answer` must be called once, on the main thread, with
// whether the page takes the drag at that point (for `drop`: whether it took the drop); for
// `leave` the answer is ignored.
using DragAsk = std::function<void(DragReport report, std::function<void(bool taken)> answer)>;

// Main thread.
void watch_file_drags(GtkWidget* view, DragAsk ask);

}  // namespace pemrow::shell
