/*
 * Fetches a container's details and its image's, builds an edit form from both and hands it to the
 * sheet shared through the shell, then opens the main window and emits the form's spec. A
 * container that can't be read, one managed by compose or a sheet that refuses the edit ends in a
 * toast instead.
 */
#include "app-windows/run/edit_container.h"

#include "app-windows/commands/toast.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/run/edit_form.h"
#include "app-windows/windows/open_windows.h"
#include "core/text/percent_encode.h"

namespace pemrow::run {

std::shared_ptr<Sheet> sheet_state(shell::Shell& app, const Hub& hub) {
  if (auto sheet = app.state<Sheet>()) return sheet;
  app.manage(std::make_shared<Sheet>(hub.emit()));  // a racing first use keeps the other's
  return app.state<Sheet>();
}

Task<Result<nlohmann::json>> inspect_for_edit(std::string pipe, std::string id) {
  const std::string target = "/containers/" + text::percent_encode(id) + "/json";
  auto container = co_await pipes::get_json<nlohmann::json>(std::move(pipe), target);
  if (!container) co_return fail(container.error());
  // Valid JSON can still be an array or a number, and the caller's `value()` throws on anything
  // but an object.
  if (!container->is_object()) co_return fail(with_context("GET " + target + ": unexpected JSON", make_error("not an object")));
  co_return std::move(*container);
}

Task<void> edit_container(shell::Shell& app, std::shared_ptr<Hub> hub, std::string id) {
  const std::string& pipe = hub->docker_pipe();
  auto container = co_await inspect_for_edit(pipe, std::move(id));
  if (!container) co_return emit_toast(hub->emit(), short_text(container.error()), true);
  // A missing or non-text Image gives an empty id.
  const auto image_id = container->value("Image", nlohmann::json()).is_string() ? (*container)["Image"].get<std::string>() : std::string();
  auto image = co_await pipes::get_json<nlohmann::json>(pipe, "/images/" + text::percent_encode(image_id) + "/json");
  // A failed image fetch doesn't stop the edit: the form is then built with null for the image.
  auto form = std::make_shared<EditForm>(edit_form_from_inspect(*container, image ? *image : nlohmann::json()));
  if (form->compose_managed) {
    co_return emit_toast(hub->emit(), i18n::translate_with_args("containers.recreate.composeManages", {form->name}), true);
  }
  auto sheet = sheet_state(app, *hub);
  // Written out before the form is moved into the sheet, since the pointer is empty afterwards.
  const std::string spec = json::write_compact(form->spec);
  if (!sheet->begin_edit(std::move(form))) {
    co_return emit_toast(hub->emit(), i18n::translate("containers.runContainerModel.aRunIsAlreadyInProgress"), true);
  }
  windows::open_main_window(app);
  hub->emit()("runSheetEdit", spec);
}

}  // namespace pemrow::run
