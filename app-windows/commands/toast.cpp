/*
 * Packs a notice into the toast view's compact JSON and passes it to the caller's emitter.
 */
#include "app-windows/commands/toast.h"

#include "app-windows/model/views/toast_view.h"

namespace pemrow {

std::string toast_text(const std::string& text, bool error) { return json::write_compact(ToastVM{text, error}); }

void emit_toast(const EmitEvent& emit, std::string text, bool error) { emit("toast", toast_text(text, error)); }

}  // namespace pemrow
