/*
 * Opens a pipe with a fixed deadline and adds the path to the error of a failed open.
 */
#include "app-windows/pipes/open_pipe.h"

#include <string>

namespace pemrow::pipes {

Task<OpenOutcome> open_pipe(std::string_view pipe_path_view) {
  // The coroutine needs the path again after the await, so it keeps its own copy.
  std::string pipe_path(pipe_path_view);
  OpenOutcome outcome = co_await connect_pipe(pipe_path, open_pipe_timeout);
  if (outcome.kind == OpenKind::failed) outcome.error = with_context("open " + pipe_path, std::move(outcome.error));
  co_return outcome;
}

}  // namespace pemrow::pipes
