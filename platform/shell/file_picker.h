#pragma once
// The desktop's file chooser for picking local files or folders to upload, several at a time.
// It lives on the main thread and answers through a callback, so no thread waits for the user.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pemrow::shell {

// Any thread. Shows the chooser over the window labelled `owner` (none when it has no such window)
// with `title` and the accept button `accept`; picks folders when `folders` is set, else files.
// `done` runs on the main thread with the chosen local paths in the chooser's order, or with none
// when the user cancelled.
void pick_upload_paths(const std::optional<std::string>& owner, const std::string& title, const std::string& accept,
                       bool folders, std::function<void(std::vector<std::string>)> done);

}  // namespace pemrow::shell
