#pragma once
// Files dragged from the desktop onto a window's web view. The page itself only ever sees the
// files' contents, never where they are; the upload needs their paths, so such drops are taken
// before the web view handles them and handed on as paths. Drags that start inside the program,
// or that carry no uri-list, stay the web view's.

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace pemrow::shell {

// Main thread. `on_drop` runs on the main thread with the local paths of each drop (never empty).
void watch_file_drops(GtkWidget* view, std::function<void(std::vector<std::string> paths)> on_drop);

}  // namespace pemrow::shell
