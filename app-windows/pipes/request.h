#pragma once
// One HTTP/1.1 request per pipe connection. A reply whose status is neither 2xx nor 304 becomes an
// HttpError that carries the engine's own message; an accepted reply is handed back with its body
// still to be read, so callers can stream it.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::pipes {

inline constexpr std::string_view not_running_text = "Container Services are not running";

struct ReplyBody;  // the connection and the reader of the body

struct Reply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::unique_ptr<ReplyBody> body;

  Reply();
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();  // closes the connection
};

// Sends `method target` with `host: localhost`, `content-type: application/json` and, when given,
// the compact JSON text of `body`. A target or method that would break the request line (a space,
// a control byte) is refused before the pipe is opened.
Task<Result<Reply>> request(std::string pipe_path, std::string method, std::string target,
                            std::optional<nlohmann::json> body = std::nullopt);

// Appends the next bytes of the body to `into`; false once the body has ended. The bytes go
// straight into `into`, and are there before the call can be abandoned at its next await. An
// abandoned (cancelled) read fails with the system error ECANCELED and leaves the reply readable.
Task<Result<bool>> read_more(Reply& reply, std::string& into);

// The rest of the body.
Task<Result<std::string>> read_body(Reply& reply);

// A request whose reply body is read to its end and dropped.
Task<Status> send(std::string pipe_path, std::string method, std::string target);

// The message of a rejected reply: the body's string member "message", else the body as text,
// trimmed of white space.
std::string error_message(std::string_view body);

}  // namespace pemrow::pipes
