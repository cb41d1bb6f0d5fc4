#include "app-windows/commands/image_pull.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/request.h"
#include "app-windows/run/pull_progress.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet_checks.h"
#include "core/json/value.h"
#include "core/text/percent_encode.h"

namespace pemrow::run {

Task<Status> pull_if_missing(std::string docker_pipe, std::string image, std::shared_ptr<Sheet> sheet, std::uint64_t generation) {
  auto present = co_await pipes::send(docker_pipe, "GET", "/images/" + text::percent_encode(image) + "/json");
  if (present) co_return Status{};
  const Error* http = find_http(present.error());
  if (!http || http->status != 404) co_return fail(make_error(short_text(present.error())));

  sheet->set_pull_progress(generation, std::nullopt, i18n::translate_with_args("containers.runContainerModel.pulling", {image}));
  auto [name, tag] = split_pull_reference(image);
  PullProgress progress;
  commands::PullLineHandler on_line = [&progress, sheet, generation](std::string_view line) {
    auto value = json::parse(line);
    if (!value) return;
    if (auto update = progress.read_line(*value)) sheet->set_pull_progress(generation, update->fraction, update->status);
  };
  bool replied = false;
  // Started outside the co_await: g++ 12 destroys a capturing closure built inside it twice.
  auto pulling = commands::stream_pull(docker_pipe, name, tag, std::move(on_line), [&replied] { replied = true; });
  auto pulled = co_await std::move(pulling);
  if (progress.error()) co_return fail(make_error(*progress.error()));
  if (!pulled) {
    // A request that failed (refused, unreachable, cut before the engine answered) says so itself;
    // only a reply that broke off is an interrupted pull.
    if (!replied) co_return fail(make_error(short_text(pulled.error())));
    co_return fail(make_error(i18n::translate_with_args("containers.runContainerModel.thePullWasInterrupted", {short_text(pulled.error())})));
  }
  co_return Status{};
}

}  // namespace pemrow::run
