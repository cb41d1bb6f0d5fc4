#include "app-windows/pipes/percent_encode.h"
#include "app-windows/pipes/request.h"
#include "app-windows/run/run_tasks.h"

namespace pemrow::run {

// The engine's own pull with its progress is the images area's; until the run sheet uses it, an
// image the engine does not have ends the run with the engine's answer.
Task<Status> pull_if_missing(std::string docker_pipe, std::string image, std::shared_ptr<Sheet> sheet, std::uint64_t generation) {
  (void)sheet;
  (void)generation;
  auto present = co_await pipes::send(docker_pipe, "GET", "/images/" + pipes::percent_encode(image) + "/json");
  if (!present) co_return fail(make_error(short_text(present.error())));
  co_return Status{};
}

}  // namespace pemrow::run
