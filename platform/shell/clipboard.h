#pragma once
// Puts a text on the desktop clipboard. Main thread (GTK owns the clipboard); callers on other
// threads post to it. The text stays available while the program runs.

#include <string>

#include "core/error/error.h"

namespace pemrow::shell {

Status write_clipboard_text(const std::string& text);
// The clipboard's text; empty when it holds none. Main thread.
std::string read_clipboard_text();

}  // namespace pemrow::shell
