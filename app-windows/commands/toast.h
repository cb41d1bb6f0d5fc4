#pragma once
// A one-line notice for the pages: the event `toast` {text, error}. Errors stay 6 s on screen,
// other notices 3 s (the page decides). A toast that cannot be emitted is dropped.

#include <string>

#include "app-windows/hub/hub.h"

namespace pemrow {

void emit_toast(const EmitEvent& emit, std::string text, bool error);
// The toast's JSON text: members in declaration order, `text` first.
std::string toast_text(const std::string& text, bool error);

}  // namespace pemrow
