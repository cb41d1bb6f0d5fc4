#pragma once
// Opens a web link in the user's browser. Only texts that begin with "http://" or "https://"
// (exactly, lower case) are opened; anything else is refused without starting anything. The link
// goes to xdg-open as one argument, never through a shell line.

#include <string>

namespace pemrow::shell {

bool is_web_link(const std::string& text);
bool shell_open_url(const std::string& text);

}  // namespace pemrow::shell
