#include "app-windows/commands/image_pull.h"

#include "app-windows/pipes/line_stream.h"
#include "app-windows/pipes/request.h"
#include "core/text/percent_encode.h"

namespace pemrow::commands {

std::string pull_target(std::string_view image, std::string_view tag) {
  return "/images/create?fromImage=" + text::percent_encode(image) + "&tag=" + text::percent_encode(tag);
}

Task<Status> stream_pull(std::string pipe_path, std::string image, std::string tag, PullLineHandler on_line,
                         std::function<void()> on_reply) {
  auto reply = co_await pipes::request(std::move(pipe_path), "POST", pull_target(image, tag));
  if (!reply) co_return fail(reply.error());
  if (on_reply) on_reply();
  std::string buffer;
  for (;;) {
    auto more = co_await pipes::read_more(*reply, buffer);
    // A broken reply's unfinished line is a fragment, not a line: it is not handed on.
    if (!more) co_return fail(more.error());
    while (auto line = pipes::take_line(buffer))
      if (!line->empty()) on_line(*line);
    if (!*more) break;
  }
  // The reply ended: what is left is its last line, written without a line feed.
  buffer.push_back('\n');
  if (auto line = pipes::take_line(buffer); line && !line->empty()) on_line(*line);
  co_return Status{};
}

}  // namespace pemrow::commands
