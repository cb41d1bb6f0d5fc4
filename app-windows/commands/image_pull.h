#pragma once
// The engine's image pull as a stream of progress lines. The reader of the lines is the caller's:
// the images page's pull sheet and the run sheet each make their own progress of them.
//
// Cancel by aborting the task that awaits `stream_pull` (runtime::TaskHandle::abort): the read in
// flight is cancelled, the connection is closed, and the engine gives up the pull when it sees
// the connection go (it keeps no part of the image).

#include <functional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::commands {

// "/images/create?fromImage={image}&tag={tag}", both percent-encoded.
std::string pull_target(std::string_view image, std::string_view tag);

// One line of the engine's reply: its text without the line feed and trailing carriage returns,
// invalid UTF-8 replaced; never empty. Usually one JSON object ({id, status, progressDetail
// {current, total}, error, errorDetail{message}}), but the handler must expect anything.
using PullLineHandler = std::function<void(std::string_view line)>;

// Asks the engine over the docker pipe to pull `image` at `tag` and hands every line of the reply
// to `on_line`, in order, as it arrives: also a last line that the reply ends without a line
// feed, since that can be the one that says the pull failed. Succeeds when the reply has ended,
// whatever its lines say (an error the engine reports inside the reply is a line like the others).
// Fails with the request's error (no pipe: "Container Services are not running"; an engine
// refusal: its HttpError with the engine's message) or with the read error of a broken reply
// (ECANCELED when aborted). `on_reply`, when given, is called once the reply's head has come, so a
// caller can tell a request that failed from a reply that broke off.
Task<Status> stream_pull(std::string pipe_path, std::string image, std::string tag, PullLineHandler on_line,
                         std::function<void()> on_reply = {});

}  // namespace pemrow::commands
