#pragma once
// A request that asks to take the connection over (an exec's interactive stream): only the reply
// 101 succeeds, and the pipe is then a raw duplex byte stream.

#include <nlohmann/json.hpp>

#include <string>

#include "core/error/error.h"
#include "core/runtime/task.h"
#include "link/pipes/connect_pipe.h"

namespace pemrow::pipes {

struct Upgraded {
  PipeStream stream;
  std::string early;  // bytes of the raw stream that came with the reply head
};

// POSTs `body` to `target` with `connection: Upgrade` and `upgrade: tcp`. Any status but 101 fails
// with the reply's JSON "message", else its trimmed body; an absent pipe with the not-running text.
Task<Result<Upgraded>> upgrade(std::string pipe_path, std::string target, nlohmann::json body);

}  // namespace pemrow::pipes
